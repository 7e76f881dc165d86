#pragma once

#include <QApplication>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "app/cockpit_view_report.h"
#include "app/controller_settings.h"
#include "app/dashboard/dashboard_server.h"
#include "app/game_watch.h"
#include "app/gears/gear_handler.h"
#include "app/gears/gear_listener.h"
#include "app/hotkey_binding.h"
#include "app/hotkey_settings.h"
#include "app/in_game_calibration.h"
#include "app/overlay/overlay.h"
#include "app/overlay_presentation.h"
#include "app/recording/recorder.h"
#include "app/telemetry/telemetry_publisher.h"
#include "core/capture_exchange.h"
#include "core/clock.h"
#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/game_state.h"
#include "core/image_processing.h"
#include "core/position_lock.h"
#include "core/settings.h"
#include "platform/frame_fetch.h"
#include "platform/platform.h"

namespace velodial {

// The controller: follows the game window on every watch tick and runs the
// frame cycle, the road from the game's window to the overlay, the gear
// listener and the telemetry. The jobs along the road are its collaborators':
// the game watch (found, lost, the end of the run), the cockpit-view report,
// the overlay's presentation, the hotkey binding and the calibration
// pictures.
//
// Threads: the watch tick runs on the Qt main thread; the hotkey actions run
// on the keyboard facility's thread; the listener on its own. They share only
// the latest capture (`captures_`) and the position lock (`position_lock_`),
// each a type with its own lock, the layout the screenshot marks (replaced
// whole under `layout_mutex_`), and the driver's choice to hide the overlay
// (an atomic flag of the presentation's).
class OverlayHandler {
 public:
  // Reads the positioning, boost and hshifter keys, creates the gear handler
  // (opening the audio mixer), gives the game state its boost rates, reads
  // [Hotkeys], [Telemetry] (opening the telemetry sockets) and [Dashboard]
  // (starting the page's server) and registers the hotkeys. Throws SettingsError or AudioError
  // (both a StartupError). The overlay's settings, its pictures and the grinding sound are found in
  // `dir`, and the calibration screenshots are saved there. `clock` times the
  // game's absence and the overlay's blinking; `sleeper` serves the gear
  // listener's pauses.
  OverlayHandler(GameState& gs, CockpitPixels cockpit_pixels, const SettingsFile& config,
                 const DashboardLayout& layout, Platform& platform, std::filesystem::path dir,
                 Clock clock, Sleeper sleeper);
  ~OverlayHandler();
  OverlayHandler(const OverlayHandler&) = delete;
  OverlayHandler& operator=(const OverlayHandler&) = delete;

  // Keeps the application and creates the overlay window (which announces
  // and loads "overlay.ini").
  void setup_overlay(QApplication& app);
  // Destroys the overlay window and its pictures: called before the
  // application object goes, which must outlive every widget and pixmap.
  // No tick may run afterwards.
  void release_overlay();

  // The watch tick.
  void update_loop();
  // The frame cycle for the game window.
  void handle_dosbox_overlay(WindowHandle window);

  void start_gear_listener();
  void stop_gear_listener();

  // The hotkey actions (by default Ctrl+S, Ctrl+L and Ctrl+O).
  void take_screenshot();
  void lock_overlay();
  // Hides the overlay until the next press; reading, shifting and telemetry
  // go on meanwhile.
  void toggle_overlay();
  bool overlay_toggled_off() const { return presentation_.toggled_off(); }
  // Starts and stops a recording of the captures (by default Ctrl+R, and
  // from start to end with `velodial --record`).
  void toggle_recording();
  void start_recording() { recorder_.start(); }
  // Starts and ends a calibration drive (by default Ctrl+K, and from the
  // start with `velodial --calibrate`); finish_calibration() ends one that
  // still records when the run is over and waits for its files.
  void toggle_calibration() { calibration_.toggle(); }
  void start_calibration() { calibration_.start(); }
  void finish_calibration() { calibration_.finish(); }

  CockpitOverlay* cockpit_overlay() { return presentation_.overlay(); }
  bool gear_listener_running() const { return gear_listener_thread_.running(); }
  bool dosbox_window_opened() const { return game_watch_.game_seen(); }
  // The position lock as the frame cycle sees it.
  std::optional<CropBox> locked_box() const;
  // Whether this tick must capture the game window whole rather than only
  // the pixels it reads: a hotkey action waits for the picture of now, and a
  // recording keeps every picture as it came.
  bool wants_whole_capture() const;

  // Settings replaced while running, each between two frame cycles (they are
  // called on the watch thread). The new settings are complete and checked.
  void set_reference_labels(ReferencePixelLabels labels);
  void replace_layout(DashboardLayout layout);
  void replace_cockpit_detection(CockpitDetection detection);
  // Reads "overlay.ini" and its pictures into a new overlay window, which
  // takes over the old one's place, size, values and visibility. Throws as
  // setup_overlay does, leaving the old window in place.
  void reload_overlay();

 private:
  // What one frame cycle has of the game.
  struct Sighting {
    // A picture of the game was captured this tick.
    bool captured = false;
    // The capture when this tick took it whole; nothing when it refreshed
    // only the pixels it reads.
    const Image* whole = nullptr;
    // The box the frame was cut with (the pinned one while locked).
    CropBox cut_with;
    // The game's picture in the capture, for the overlay to cover; none
    // while the position is locked.
    std::optional<CropBox> place_at;
    // The dashboard's readings; none outside the cockpit view.
    std::optional<DashboardReadings> readings;
  };
  Sighting look_at_game(WindowHandle window);
  bool game_in_front(WindowHandle window);
  // The game window's inside as the latest capture, whole or the parts the
  // tick reads, and the box to cut the frame from; no capture when the
  // window is gone.
  struct Captured {
    const Image* capture = nullptr;
    bool whole = false;
    CropBox box;
  };
  Captured capture_game(WindowHandle window, const std::optional<CropBox>& pinned);
  // In the cockpit view, the state's values on the shown overlay and the
  // listener running; otherwise the overlay hidden, and no listener sending
  // keys to a game not in front.
  void present(bool in_cockpit_view);
  // The cycle's sample to the telemetry destinations and the dashboard page.
  void publish_telemetry(const std::optional<DashboardReadings>& readings);

  std::shared_ptr<const DashboardLayout> current_layout() const;

  GameState& gs_;
  Platform& platform_;
  const std::filesystem::path dir_;
  Clock clock_;

  const ControllerSettings settings_;
  GearHandler gear_handler_;
  GearListenerThread gear_listener_thread_;
  const HotkeySettings hotkeys_;
  TelemetryPublisher telemetry_;
  DashboardServer dashboard_;
  GameWatch game_watch_;
  CockpitViewReport cockpit_view_;
  OverlayPresentation presentation_;
  QApplication* app_ = nullptr;

  // Replaced whole by a reload on the watch thread; the Ctrl+S action takes
  // its own reference under `layout_mutex_`.
  mutable std::mutex layout_mutex_;
  std::shared_ptr<const DashboardLayout> layout_;
  // The latest capture, renewed by each frame cycle that captures; its
  // buffers are reused once the hotkey actions have handed them back.
  CaptureExchange captures_;
  FrameFetch fetch_;
  PositionLock position_lock_;
  Recorder recorder_;
  InGameCalibration calibration_;

  // Its actions use the members above; the destructor ends it before
  // anything else goes.
  std::optional<HotkeyBinding> hotkey_binding_;
};

}  // namespace velodial

#pragma once

#include <QApplication>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "app/gears/gear_handler.h"
#include "app/gears/gear_listener.h"
#include "app/hotkey_settings.h"
#include "app/overlay/overlay.h"
#include "app/telemetry/telemetry_publisher.h"
#include "core/calibration.h"
#include "core/capture_exchange.h"
#include "core/clock.h"
#include "core/cockpit_pixels.h"
#include "core/dashboard_reader.h"
#include "core/game_state.h"
#include "core/image.h"
#include "core/image_processing.h"
#include "core/position_lock.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace velodial {

// The controller: follows the game window on every watch tick, feeds the
// cockpit overlay, starts and stops the gear listener, publishes the
// readings as telemetry, and serves the hotkeys (the two set-up hotkeys and
// the one that hides the overlay).
//
// Threads: the watch tick runs on the Qt main thread; the hotkey actions run
// on the keyboard facility's thread; the listener on its own. They share only
// the latest capture (`captures_`) and the position lock (`position_lock_`),
// each a type with its own lock, and the driver's choice to hide the
// overlay (an atomic flag).
class OverlayHandler {
 public:
  // The keys of the main settings file the frame cycle uses.
  struct Settings {
    int x_adjustment = 0;
    int y_adjustment = 0;
    double boost_drop_rate_per_second = 0;
    double boost_climb_rate_per_second = 0;
    bool hshifter_on = false;
  };

  // Reads the positioning, boost and hshifter keys, creates the gear handler
  // (opening the audio mixer), gives the game state its boost rates, reads
  // [Hotkeys] and [Telemetry] (opening the telemetry sockets) and registers
  // the hotkeys. Throws SettingsError or AudioError (both a StartupError).
  // The overlay's settings, its pictures and the grinding sound are found in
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

  // How long the game window must stay away before the run ends.
  static constexpr double kGameGoneSeconds = 2.0;
  // How long a hidden overlay waits for the window manager to let go of it
  // before it is shown all the same: a manager that never says so must not
  // keep it hidden for good.
  static constexpr double kLetGoWaitSeconds = 1.0;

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
  bool overlay_toggled_off() const { return overlay_toggled_off_.load(); }

  CockpitOverlay* cockpit_overlay() { return cockpit_overlay_.get(); }
  bool gear_listener_running() const { return gear_listener_thread_.running(); }
  bool dosbox_window_opened() const { return dosbox_window_opened_; }
  // The position lock as the frame cycle sees it.
  std::optional<CropBox> locked_box() const;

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
  // The hotkeys; a key that cannot be watched is said and left out.
  void watch_hotkeys();

  // The frame cycle's steps, in their order.
  bool game_in_front(WindowHandle window);
  // The game window's inside as the latest capture; nothing when the window
  // is gone.
  const Image* capture_game(WindowHandle window);
  bool cockpit_in_view(const NormalizedFrame& frame);
  // The state's values on the shown overlay, and the listener running.
  void show_gauges();
  // Shown overlay, once the window manager has let go of it.
  void show_overlay();
  // Hidden overlay, and no listener sending keys to a game not in front.
  void hide_overlay();
  // The overlay's window hidden, and when, for the next show.
  void hide_window();
  // The cycle's sample to the telemetry destinations; `readings` only in
  // the cockpit view.
  void publish_telemetry(const DashboardReadings* readings);
  // Over the game's picture `box`, unless the window has no rectangle now.
  void place_overlay(WindowHandle window, const CropBox& box);

  std::shared_ptr<const DashboardLayout> current_layout() const;
  // Says why the cockpit is not recognized, or that it is again, once per
  // change.
  void report_cockpit_view(const NormalizedFrame& frame, bool in_view);

  GameState& gs_;
  const std::filesystem::path dir_;
  CockpitPixels cockpit_pixels_;
  ReferencePixelLabels reference_labels_;
  // The cockpit was last seen not recognized (and said so); after new
  // reference pixels the reason is said again.
  bool cockpit_unrecognized_ = false;
  bool describe_mismatch_again_ = false;
  // Replaced whole by a reload on the watch thread; the Ctrl+S action takes
  // its own reference under `layout_mutex_`.
  mutable std::mutex layout_mutex_;
  std::shared_ptr<const DashboardLayout> layout_;
  Platform& platform_;
  Clock clock_;

  const Settings settings_;
  bool dosbox_window_opened_ = false;
  // Since when no game window has been found, once one had been seen.
  std::optional<double> missing_since_s_;
  double hidden_at_s_ = 0;
  bool run_ended_ = false;

  GearHandler gear_handler_;
  GearListenerThread gear_listener_thread_;
  HotkeySettings hotkeys_;
  TelemetryPublisher telemetry_;
  // Set and cleared by the toggle hotkey; the frame cycle keeps the overlay
  // hidden while it is set.
  std::atomic<bool> overlay_toggled_off_{false};

  // The latest capture, renewed by each frame cycle that captures; its
  // buffers are reused once the hotkey actions have handed them back.
  CaptureExchange captures_;
  PositionLock position_lock_;

  // Hotkey actions reach the handler through this, so that an action firing
  // while the handler is being destroyed finds nothing to run.
  struct HotkeyTarget {
    std::mutex mutex;
    OverlayHandler* handler = nullptr;
  };
  std::shared_ptr<HotkeyTarget> hotkey_target_ = std::make_shared<HotkeyTarget>();

  QApplication* app_ = nullptr;
  std::unique_ptr<CockpitOverlay> cockpit_overlay_;
};

}  // namespace velodial

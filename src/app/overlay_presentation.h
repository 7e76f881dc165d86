#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "app/overlay/overlay.h"
#include "core/clock.h"
#include "core/dashboard_values.h"
#include "core/geometry.h"
#include "core/image_processing.h"
#include "platform/window_system.h"

namespace velodial {

// The overlay window as the driver sees it: shown with the values, hidden,
// placed over the game's picture, hidden by the driver's own hotkey until
// pressed again, and replaced whole when its settings change.
//
// Everything but toggle() runs on the watch thread, which owns the window;
// toggle() runs on the keyboard facility's thread and changes only the
// driver's choice, an atomic flag the next frame cycle reads.
class OverlayPresentation {
 public:
  // How long a hidden overlay waits for the window manager to let go of it
  // before it is shown all the same: a manager that never says so must not
  // keep it hidden for good.
  static constexpr double kLetGoWaitSeconds = 1.0;

  // The overlay's settings and pictures are found in `dir`; `clock` times
  // the let-go wait and the overlay's blinking. `adjustment` is added to
  // every placement, in screen pixels; `toggle_key` names the toggle's
  // hotkey in its message.
  OverlayPresentation(WindowSystem& windows, std::filesystem::path dir, Clock clock,
                      Point adjustment, std::string toggle_key);

  // Creates the overlay window (which announces and loads "overlay.ini"),
  // hidden.
  void create();
  // Destroys the window and its pictures.
  void release();
  // Reads "overlay.ini" and its pictures into a new overlay window, which
  // takes over the old one's place, size, values and visibility. Throws as
  // create() does, leaving the old window in place.
  void reload();

  CockpitOverlay* overlay() { return overlay_.get(); }
  const CockpitOverlay& overlay() const { return *overlay_; }

  // The values on the overlay, shown unless the driver hid it, once the
  // window manager has let go of it.
  void show(const ShownValues& values);
  // The window hidden, and when, for the next show.
  void hide();
  // Over the game's picture `box` in `window`, unless the window has no
  // rectangle now.
  void place(WindowHandle window, const CropBox& box);
  // What changed since the last cycle, repainted.
  void repaint();

  // The driver's hotkey: hides the overlay until the next press; reading,
  // shifting and telemetry go on meanwhile.
  void toggle();
  bool toggled_off() const { return toggled_off_.load(); }

 private:
  WindowSystem& windows_;
  const std::filesystem::path dir_;
  Clock clock_;
  const Point adjustment_;
  const std::string toggle_key_;
  std::unique_ptr<CockpitOverlay> overlay_;
  double hidden_at_s_ = 0;
  // Set and cleared by the toggle hotkey; the overlay stays hidden while it
  // is set.
  std::atomic<bool> toggled_off_{false};
};

}  // namespace velodial

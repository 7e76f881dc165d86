#include "app/overlay_presentation.h"

#include <cstdint>

#include "core/console.h"
#include "platform/window_capture.h"

namespace velodial {

OverlayPresentation::OverlayPresentation(WindowSystem& windows, std::filesystem::path dir,
                                         Clock clock, Point adjustment, std::string toggle_key)
    : windows_(windows),
      dir_(std::move(dir)),
      clock_(std::move(clock)),
      adjustment_(adjustment),
      toggle_key_(std::move(toggle_key)) {}

void OverlayPresentation::create() { overlay_ = std::make_unique<CockpitOverlay>(dir_, clock_); }

void OverlayPresentation::release() { overlay_.reset(); }

void OverlayPresentation::reload() {
  auto overlay = std::make_unique<CockpitOverlay>(dir_, clock_);
  if (overlay_) {
    const CockpitOverlay& old = *overlay_;
    overlay->setGeometry(old.geometry());
    overlay->setGauges(old.shownValues());
    if (old.isVisible()) overlay->show();
  }
  overlay_ = std::move(overlay);
}

void OverlayPresentation::show(const ShownValues& values) {
  overlay_->setGauges(values);
  // Hidden by the driver, the overlay stays hidden; the rest goes on.
  if (toggled_off_.load()) {
    hide();
    return;
  }
  if (overlay_->isVisible()) return;
  // Hidden a moment ago, the overlay is shown again only once the window
  // manager has let go of it; a later tick shows it.
  const WindowHandle own{static_cast<std::uint64_t>(overlay_->winId())};
  if (!windows_.manager_let_go(own) && clock_() - hidden_at_s_ < kLetGoWaitSeconds) return;
  overlay_->show();
}

void OverlayPresentation::hide() {
  if (!overlay_->isVisible()) return;
  // Hiding needs no wait: a manager that had yet to take the window on
  // reads that it was hidden again after the request to show it.
  hidden_at_s_ = clock_();
  overlay_->hide();
}

void OverlayPresentation::place(WindowHandle window, const CropBox& box) {
  const std::optional<ScreenRect> rect = windows_.window_rect(window);
  if (!rect) return;
  const int title_height = get_title_bar_height(windows_, window);
  overlay_->setPositionAndSize(box.left + rect->left + adjustment_.x,
                               box.top + rect->top + title_height + adjustment_.y, box.width(),
                               box.height());
}

void OverlayPresentation::repaint() { overlay_->repaintChanged(); }

void OverlayPresentation::toggle() {
  // Only this action changes the flag, so reading and writing it apart
  // loses no press.
  const bool hide = !toggled_off_.load();
  toggled_off_.store(hide);
  if (hide) {
    say("Overlay hidden; " + toggle_key_ + " shows it again");
  } else {
    say("Overlay shown again");
  }
}

}  // namespace velodial

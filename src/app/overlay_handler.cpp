#include "app/overlay_handler.h"

#include "app/png_file.h"
#include "core/console.h"
#include "platform/window_capture.h"

namespace velodial {
namespace {

std::string box_text(const CropBox& b) {
  return "(" + std::to_string(b.left) + ", " + std::to_string(b.top) + ", " +
         std::to_string(b.right) + ", " + std::to_string(b.bottom) + ")";
}

// Screens are a few thousand pixels wide; an adjustment far beyond any of
// them is a typing error, and would overflow the placement sum.
constexpr long long kMaxAdjustment = 100000;

int read_adjustment(const SettingsFile& config, const char* key) {
  const long long pixels = config.get_int("Overlay positioning", key);
  if (pixels < -kMaxAdjustment || pixels > kMaxAdjustment) {
    config.fail("Overlay positioning", key,
                std::to_string(pixels) + " is beyond -" + std::to_string(kMaxAdjustment) + " to " +
                    std::to_string(kMaxAdjustment) + " pixels");
  }
  return static_cast<int>(pixels);
}

// In the order a broken file reports its problems.
OverlayHandler::Settings read_settings(const SettingsFile& config) {
  OverlayHandler::Settings s;
  s.x_adjustment = read_adjustment(config, "x_adjustment");
  s.y_adjustment = read_adjustment(config, "y_adjustment");
  s.boost_drop_rate_per_second =
      config.get_number("Boost rise and fall speed", "boost_drop_rate_per_second");
  s.boost_climb_rate_per_second =
      config.get_number("Boost rise and fall speed", "boost_climb_rate_per_second");
  s.hshifter_on = config.get_flag("Gear shifting", "hshifter");
  return s;
}

}  // namespace

OverlayHandler::OverlayHandler(GameState& gs, CockpitPixels cockpit_pixels,
                               const SettingsFile& config, const DashboardLayout& layout,
                               Platform& platform, std::filesystem::path dir, Clock clock,
                               Sleeper sleeper)
    : gs_(gs),
      dir_(std::move(dir)),
      cockpit_pixels_(std::move(cockpit_pixels)),
      layout_(std::make_shared<const DashboardLayout>(layout)),
      platform_(platform),
      clock_(std::move(clock)),
      // The handler's own keys are checked before the gear handler opens the
      // mixer and reads its own.
      settings_(read_settings(config)),
      gear_handler_(gs, config, *platform.keyboard, dir_, std::move(sleeper)),
      gear_listener_thread_(gear_handler_, gs) {
  gs_.boost_drop_rate_per_second = settings_.boost_drop_rate_per_second;
  gs_.boost_climb_rate_per_second = settings_.boost_climb_rate_per_second;
  hotkeys_ = read_hotkey_settings(config, gear_handler_.settings());
  telemetry_ = TelemetryPublisher(config, clock_);
  // Said only where the settings ask for something the banner does not tell.
  if (config.has_section(HotkeySettings::kSection)) {
    say("Hotkeys: " + hotkeys_.screenshot.name + " screenshot, " + hotkeys_.lock.name +
        " lock the overlay's position, " + hotkeys_.toggle_overlay.name +
        " hide and show the overlay");
  }
  if (const auto& to = telemetry_.settings().outgauge) {
    say("Sending OutGauge telemetry to " + to->text());
  }
  if (const auto& to = telemetry_.settings().json) say("Sending JSON telemetry to " + to->text());
  watch_hotkeys();
}

void OverlayHandler::watch_hotkeys() {
  hotkey_target_->handler = this;
  const auto on_hotkey = [target = hotkey_target_](void (OverlayHandler::*action)()) {
    return [target, action] {
      std::lock_guard lock(target->mutex);
      if (target->handler != nullptr) (target->handler->*action)();
    };
  };
  // Velodial runs on without them, but the driver must know that the keys
  // are dead.
  const auto add = [&](const Hotkey& hotkey, void (OverlayHandler::*action)()) {
    if (const Result<> added = platform_.keyboard->add_hotkey(hotkey.keys, on_hotkey(action));
        !added) {
      say_error("The hotkey " + hotkey.name + " cannot be watched: " + added.why());
    }
  };
  add(hotkeys_.screenshot, &OverlayHandler::take_screenshot);
  add(hotkeys_.lock, &OverlayHandler::lock_overlay);
  add(hotkeys_.toggle_overlay, &OverlayHandler::toggle_overlay);
}

OverlayHandler::~OverlayHandler() {
  {
    std::lock_guard lock(hotkey_target_->mutex);
    hotkey_target_->handler = nullptr;
  }
  stop_gear_listener();
}

void OverlayHandler::setup_overlay(QApplication& app) {
  app_ = &app;
  cockpit_overlay_ = std::make_unique<CockpitOverlay>(dir_, clock_);
}

void OverlayHandler::release_overlay() {
  stop_gear_listener();
  cockpit_overlay_.reset();
  app_ = nullptr;
}

std::optional<CropBox> OverlayHandler::locked_box() const { return position_lock_.box(); }

std::shared_ptr<const DashboardLayout> OverlayHandler::current_layout() const {
  std::lock_guard lock(layout_mutex_);
  return layout_;
}

void OverlayHandler::set_reference_labels(ReferencePixelLabels labels) {
  reference_labels_ = std::move(labels);
}

void OverlayHandler::replace_layout(DashboardLayout layout) {
  auto fresh = std::make_shared<const DashboardLayout>(std::move(layout));
  std::lock_guard lock(layout_mutex_);
  layout_ = std::move(fresh);
}

void OverlayHandler::replace_cockpit_detection(CockpitDetection detection) {
  cockpit_pixels_ = std::move(detection.pixels);
  reference_labels_ = std::move(detection.labels);
  describe_mismatch_again_ = true;
}

void OverlayHandler::reload_overlay() {
  auto overlay = std::make_unique<CockpitOverlay>(dir_, clock_);
  if (cockpit_overlay_) {
    CockpitOverlay& old = *cockpit_overlay_;
    overlay->setGeometry(old.geometry());
    overlay->setGauges(old.rpm, old.boost, old.temp, old.fuel, old.mph, old.gear, old.f_rollbar,
                       old.r_rollbar, old.brake, old.boost_setting);
    if (old.isVisible()) overlay->show();
  }
  cockpit_overlay_ = std::move(overlay);
}

void OverlayHandler::report_cockpit_view(const NormalizedFrame& frame, bool in_view) {
  if (in_view) {
    if (cockpit_unrecognized_) say("Cockpit recognized");
    cockpit_unrecognized_ = false;
    describe_mismatch_again_ = false;
    return;
  }
  if (cockpit_unrecognized_ && !describe_mismatch_again_) return;
  cockpit_unrecognized_ = true;
  describe_mismatch_again_ = false;
  const auto mismatch = first_reference_mismatch(frame, cockpit_pixels_, reference_labels_);
  say(mismatch ? describe_mismatch(*mismatch) : std::string("Cockpit not recognized"));
}

void OverlayHandler::update_loop() {
  if (run_ended_) return;
  const std::optional<WindowHandle> window = find_dosbox_window(*platform_.windows);
  if (window) {
    missing_since_s_.reset();
    if (!dosbox_window_opened_) {
      dosbox_window_opened_ = true;
      say("ICR2 DOSBox window detected");
    }
    handle_dosbox_overlay(*window);
    return;
  }
  if (dosbox_window_opened_) {
    // The emulator may close its window and open a new one (a video-mode
    // change): the run ends only when no game window has come back for a while.
    const double now = clock_();
    if (!missing_since_s_) missing_since_s_ = now;
    if (now - *missing_since_s_ >= kGameGoneSeconds) {
      run_ended_ = true;
      say("Script ending");
      cockpit_overlay_->hide();
      if (app_ != nullptr) app_->quit();
    }
  }
  hide_overlay();
}

// The road from the game's window to the overlay, once per tick.
void OverlayHandler::handle_dosbox_overlay(WindowHandle window) {
  if (!game_in_front(window)) {
    hide_overlay();
    publish_telemetry(nullptr);
    return;
  }
  const Image* capture = capture_game(window);
  if (capture == nullptr) {
    // The window closed or was minimized between the checks and the capture:
    // nothing to show this tick.
    hide_overlay();
    publish_telemetry(nullptr);
    return;
  }
  const std::optional<CropBox> pinned = position_lock_.box();
  const auto [frame, box] = crop_black_borders_with_coords(*capture, pinned);
  if (cockpit_in_view(frame)) {
    const DashboardReadings readings = read_dashboard(frame, *layout_);
    gs_.update(readings);
    show_gauges();
    publish_telemetry(&readings);
  } else {
    hide_overlay();
    publish_telemetry(nullptr);
  }
  if (!pinned) place_overlay(window, box);
  cockpit_overlay_->repaintChanged();
}

bool OverlayHandler::game_in_front(WindowHandle window) {
  WindowSystem& windows = *platform_.windows;
  return windows.exists(window) && windows.is_visible(window) && windows.is_foreground(window);
}

const Image* OverlayHandler::capture_game(WindowHandle window) {
  return captures_.renew(
      [&](Image& into) { return capture_window(*platform_.windows, window, into); });
}

bool OverlayHandler::cockpit_in_view(const NormalizedFrame& frame) {
  const bool in_view = is_in_cockpit_view(frame, cockpit_pixels_);
  report_cockpit_view(frame, in_view);
  return in_view;
}

void OverlayHandler::show_gauges() {
  cockpit_overlay_->setGauges(gs_.rpm, gs_.cur_boost, gs_.temp, gs_.fuel, gs_.mph, gs_.gear.load(),
                              gs_.f_rollbar, gs_.r_rollbar, gs_.brake, gs_.boost_knob);
  // Hidden by the driver, the overlay stays hidden; the rest goes on.
  if (overlay_toggled_off_.load()) {
    hide_window();
  } else {
    show_overlay();
  }
  if (settings_.hshifter_on) start_gear_listener();
}

void OverlayHandler::show_overlay() {
  if (cockpit_overlay_->isVisible()) return;
  // Hidden a moment ago, the overlay is shown again only once the window
  // manager has let go of it; a later tick shows it.
  const WindowHandle own{static_cast<std::uint64_t>(cockpit_overlay_->winId())};
  if (!platform_.windows->manager_let_go(own) && clock_() - hidden_at_s_ < kLetGoWaitSeconds) {
    return;
  }
  cockpit_overlay_->show();
}

void OverlayHandler::hide_overlay() {
  hide_window();
  if (settings_.hshifter_on) stop_gear_listener();
}

void OverlayHandler::hide_window() {
  if (!cockpit_overlay_->isVisible()) return;
  // Hiding needs no wait: a manager that had yet to take the window on
  // reads that it was hidden again after the request to show it.
  hidden_at_s_ = clock_();
  cockpit_overlay_->hide();
}

void OverlayHandler::publish_telemetry(const DashboardReadings* readings) {
  TelemetrySample sample;
  if (readings != nullptr) {
    sample.cockpit_in_view = true;
    sample.readings = *readings;
    sample.cur_boost = gs_.cur_boost;
    // The rev light as the overlay shows it, from the skin in use.
    sample.rev_light = gs_.rpm > cockpit_overlay_->skin().rpm_threshold;
    // Only OutGauge carries the clutch: the keyboard is asked only for it.
    const ShifterSettings& shifter = gear_handler_.settings();
    sample.clutch_held = telemetry_.outgauge_on() && shifter.clutch_on &&
                         platform_.keyboard->is_pressed(shifter.clutch_key.keys);
  }
  telemetry_.publish(sample);
}

void OverlayHandler::place_overlay(WindowHandle window, const CropBox& box) {
  WindowSystem& windows = *platform_.windows;
  const std::optional<ScreenRect> rect = windows.window_rect(window);
  if (!rect) return;
  const int title_height = get_title_bar_height(windows, window);
  cockpit_overlay_->setPositionAndSize(box.left + rect->left + settings_.x_adjustment,
                                       box.top + rect->top + title_height + settings_.y_adjustment,
                                       box.width(), box.height());
}

void OverlayHandler::start_gear_listener() { gear_listener_thread_.start(); }

void OverlayHandler::stop_gear_listener() { gear_listener_thread_.stop(); }

void OverlayHandler::take_screenshot() {
  const CaptureExchange::Lease capture = captures_.latest();
  if (!capture) return;
  const std::shared_ptr<const DashboardLayout> layout = current_layout();
  // The automatic crop even while the position is locked: the picture is for
  // checking the sample points against the game's own picture.
  const NormalizedFrame frame = crop_black_borders_with_coords(*capture).first;
  Image picture = frame.materialize();

  // The unmarked frame first: it is the one to measure in, and the one the
  // offline check reads.
  if (const Result<> saved = save_png(picture, dir_ / "screenshot-unmarked.png"); !saved) {
    say_error("Could not save screenshot-unmarked.png: " + saved.why());
  } else {
    say("Unmarked screenshot saved as screenshot-unmarked.png");
  }
  const DashboardReadings readings = read_dashboard(frame, *layout);
  const std::vector<UnreadableDigit> unreadable = unreadable_digits(frame, *layout);

  plot_lcd_locations(picture, *layout);
  if (const Result<> saved = save_png(picture, dir_ / "screenshot.png"); !saved) {
    say_error("Could not save screenshot.png: " + saved.why());
  } else {
    say("Screenshot saved as screenshot.png");
  }
  say(readings_text(readings));
  for (const UnreadableDigit& digit : unreadable) say(describe_unreadable_digit(digit, *layout));
}

void OverlayHandler::toggle_overlay() {
  // Only this action changes the flag, so reading and writing it apart
  // loses no press.
  const bool hide = !overlay_toggled_off_.load();
  overlay_toggled_off_.store(hide);
  if (hide) {
    say("Overlay hidden; " + hotkeys_.toggle_overlay.name + " shows it again");
  } else {
    say("Overlay shown again");
  }
}

// Only this action changes the lock, so the box found between the release
// and the pin cannot be overtaken by another press.
void OverlayHandler::lock_overlay() {
  if (position_lock_.release()) {
    say("Overlay position unlocked");
    return;
  }
  // Without any capture there is no box to pin: the key does nothing.
  const CaptureExchange::Lease capture = captures_.latest();
  if (!capture) return;
  const CropBox box = find_crop_box(*capture);
  position_lock_.pin(box);
  say("Overlay position locked with cropping box at " + box_text(box));
}

}  // namespace velodial

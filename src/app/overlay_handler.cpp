#include "app/overlay_handler.h"

#include "app/calibration_pictures.h"
#include "app/dashboard/dashboard_address.h"
#include "core/calibration.h"
#include "core/console.h"
#include "core/telemetry.h"
#include "platform/window_capture.h"

namespace velodial {

namespace {

// How long a hotkey action waits for the next tick's whole capture: ticks
// come every few tens of milliseconds; without them (the run over) it takes
// the latest whole capture.
constexpr std::chrono::milliseconds kWholeCaptureWait{500};

}  // namespace

OverlayHandler::OverlayHandler(GameState& gs, CockpitPixels cockpit_pixels,
                               const SettingsFile& config, const DashboardLayout& layout,
                               Platform& platform, std::filesystem::path dir, Clock clock,
                               Sleeper sleeper)
    : gs_(gs),
      platform_(platform),
      dir_(std::move(dir)),
      clock_(std::move(clock)),
      // The handler's own keys are checked before the gear handler opens the
      // mixer and reads its own.
      settings_(read_controller_settings(config)),
      gear_handler_(gs, config, *platform.keyboard, dir_, std::move(sleeper)),
      gear_listener_thread_(gear_handler_, gs),
      hotkeys_(read_hotkey_settings(config, gear_handler_.settings())),
      game_watch_(clock_),
      cockpit_view_(std::move(cockpit_pixels)),
      presentation_(*platform.windows, dir_, clock_, settings_.adjustment,
                    hotkeys_.toggle_overlay.name),
      layout_(std::make_shared<const DashboardLayout>(layout)),
      recorder_(dir_, clock_),
      calibration_(recorder_, dir_, hotkeys_.calibrate.name, hotkeys_.record.name) {
  fetch_.set_samples(*layout_, cockpit_view_.pixels());
  gs_.boost_drop_rate_per_second = settings_.boost_drop_rate_per_second;
  gs_.boost_climb_rate_per_second = settings_.boost_climb_rate_per_second;
  telemetry_ = TelemetryPublisher(config, clock_);
  // Said only where the settings ask for something the banner does not tell.
  if (config.has_section(HotkeySettings::kSection)) {
    say("Hotkeys: " + hotkeys_.screenshot.name + " screenshot, " + hotkeys_.lock.name +
        " lock the overlay's position, " + hotkeys_.toggle_overlay.name +
        " hide and show the overlay, " + hotkeys_.record.name + " start and stop a recording, " +
        hotkeys_.calibrate.name + " calibrate");
  }
  if (const auto& to = telemetry_.settings().outgauge; !to.empty()) {
    say("Sending OutGauge telemetry to " + endpoints_text(to));
  }
  if (const auto& to = telemetry_.settings().json; !to.empty()) {
    say("Sending JSON telemetry to " + endpoints_text(to));
  }
  dashboard_ = open_dashboard(config);
  announce_dashboard(dashboard_);
  hotkey_binding_.emplace(*platform_.keyboard, hotkeys_,
                          HotkeyBinding::Actions{.screenshot = [this] { take_screenshot(); },
                                                 .lock = [this] { lock_overlay(); },
                                                 .toggle_overlay = [this] { toggle_overlay(); },
                                                 .record = [this] { toggle_recording(); },
                                                 .calibrate = [this] { toggle_calibration(); }});
}

OverlayHandler::~OverlayHandler() {
  // No hotkey action is left to run, then no recording, then no listener;
  // an action waiting for a tick's capture takes the latest one.
  captures_.close();
  hotkey_binding_.reset();
  calibration_.finish();
  recorder_.stop();
  stop_gear_listener();
}

void OverlayHandler::setup_overlay(QApplication& app) {
  app_ = &app;
  presentation_.create();
}

void OverlayHandler::release_overlay() {
  stop_gear_listener();
  presentation_.release();
  app_ = nullptr;
}

std::optional<CropBox> OverlayHandler::locked_box() const { return position_lock_.box(); }

bool OverlayHandler::wants_whole_capture() const {
  return captures_.whole_asked() || recorder_.recording();
}

std::shared_ptr<const DashboardLayout> OverlayHandler::current_layout() const {
  std::lock_guard lock(layout_mutex_);
  return layout_;
}

void OverlayHandler::set_reference_labels(ReferencePixelLabels labels) {
  cockpit_view_.set_labels(std::move(labels));
}

void OverlayHandler::replace_layout(DashboardLayout layout) {
  auto fresh = std::make_shared<const DashboardLayout>(std::move(layout));
  fetch_.set_samples(*fresh, cockpit_view_.pixels());
  std::lock_guard lock(layout_mutex_);
  layout_ = std::move(fresh);
}

void OverlayHandler::replace_cockpit_detection(CockpitDetection detection) {
  cockpit_view_.replace(std::move(detection));
  fetch_.set_samples(*layout_, cockpit_view_.pixels());
}

void OverlayHandler::reload_overlay() { presentation_.reload(); }

void OverlayHandler::update_loop() {
  // A hotkey action waiting for the picture of now hears when the tick is
  // over, whether it captured or not.
  captures_.tick_begins();
  struct Answer {
    CaptureExchange& captures;
    ~Answer() { captures.tick_ends(); }
  } answer{captures_};
  if (game_watch_.run_ended()) return;
  const std::optional<WindowHandle> window = find_dosbox_window(*platform_.windows);
  if (window) {
    platform_.windows->follow(*window);
    game_watch_.found();
    handle_dosbox_overlay(*window);
    return;
  }
  if (game_watch_.missing() && app_ != nullptr) app_->quit();
  present(false);
}

// The road from the game's window to the overlay, once per tick: what the
// tick has of the game, then the overlay and the telemetry from that.
void OverlayHandler::handle_dosbox_overlay(WindowHandle window) {
  const Sighting sighting = look_at_game(window);
  if (sighting.readings) gs_.update(*sighting.readings);
  present(sighting.readings.has_value());
  publish_telemetry(sighting.readings);
  if (sighting.whole != nullptr) {
    recorder_.add(*sighting.whole, {.box = sighting.cut_with,
                                    .box_locked = !sighting.place_at,
                                    .readings = sighting.readings});
  }
  if (!sighting.captured) return;
  // Placed whether shown or not, so that the overlay is in place when the
  // cockpit view returns.
  if (sighting.place_at) presentation_.place(window, *sighting.place_at);
  presentation_.repaint();
}

OverlayHandler::Sighting OverlayHandler::look_at_game(WindowHandle window) {
  Sighting sighting;
  if (!game_in_front(window)) return sighting;
  const std::optional<CropBox> pinned = position_lock_.box();
  const Captured captured = capture_game(window, pinned);
  // The window closed or was minimized between the checks and the capture:
  // nothing to show this tick.
  if (captured.capture == nullptr) return sighting;
  sighting.captured = true;
  if (captured.whole) sighting.whole = captured.capture;
  // The box the fetch found or proved, which the automatic crop would give.
  const auto [frame, box] = crop_black_borders_with_coords(*captured.capture, captured.box);
  sighting.cut_with = box;
  if (!pinned) sighting.place_at = box;
  if (cockpit_view_.in_view(frame)) sighting.readings = read_dashboard(frame, *layout_);
  return sighting;
}

bool OverlayHandler::game_in_front(WindowHandle window) {
  WindowSystem& windows = *platform_.windows;
  return windows.exists(window) && windows.is_visible(window) && windows.is_foreground(window);
}

OverlayHandler::Captured OverlayHandler::capture_game(WindowHandle window,
                                                      const std::optional<CropBox>& pinned) {
  FrameFetch::Fetched fetched;
  const Image* capture = captures_.renew([&](Image& into) {
    fetched =
        fetch_.fetch(*platform_.windows, window, into, pinned, clock_(), wants_whole_capture());
    return fetched.got;
  });
  return {capture, fetched.got == CaptureExchange::Got::whole, fetched.box};
}

void OverlayHandler::present(bool in_cockpit_view) {
  if (in_cockpit_view) {
    presentation_.show(gs_.shown());
    if (settings_.hshifter_on) start_gear_listener();
  } else {
    presentation_.hide();
    if (settings_.hshifter_on) stop_gear_listener();
  }
}

void OverlayHandler::publish_telemetry(const std::optional<DashboardReadings>& readings) {
  // Only OutGauge carries the clutch: the keyboard is asked only for it.
  const ShifterSettings& shifter = gear_handler_.settings();
  const bool clutch_held = readings && telemetry_.outgauge_on() && shifter.clutch_on &&
                           platform_.keyboard->is_pressed(shifter.clutch_key.keys);
  // The rev light as the overlay shows it, from the skin in use.
  const int rev_light_rpm = presentation_.overlay()->skin().rpm_threshold;
  const TelemetrySample sample = make_telemetry_sample(readings, gs_, rev_light_rpm, clutch_held);
  dashboard_.publish(sample);
  telemetry_.publish(sample);
}

void OverlayHandler::start_gear_listener() { gear_listener_thread_.start(); }

void OverlayHandler::stop_gear_listener() { gear_listener_thread_.stop(); }

void OverlayHandler::take_screenshot() {
  const CaptureExchange::Lease capture = captures_.fresh_whole(kWholeCaptureWait);
  if (!capture) return;
  const std::shared_ptr<const DashboardLayout> layout = current_layout();
  save_calibration_screenshots(*capture, *layout, dir_);
}

void OverlayHandler::toggle_overlay() { presentation_.toggle(); }

void OverlayHandler::toggle_recording() {
  // The calibration's recording is the calibration's to end.
  if (calibration_.recording()) {
    say(calibration_records_line(hotkeys_.calibrate.name));
    return;
  }
  recorder_.toggle();
}

// Only this action changes the lock, so the box found between the release
// and the pin cannot be overtaken by another press.
void OverlayHandler::lock_overlay() {
  if (position_lock_.release()) {
    say("Overlay position unlocked");
    return;
  }
  // Without any capture there is no box to pin: the key does nothing.
  const CaptureExchange::Lease capture = captures_.fresh_whole(kWholeCaptureWait);
  if (!capture) return;
  const CropBox box = find_crop_box(*capture);
  position_lock_.pin(box);
  say("Overlay position locked with cropping box at " + box_text(box));
}

}  // namespace velodial

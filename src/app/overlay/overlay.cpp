#include "app/overlay/overlay.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/overlay/window_scaling.h"

namespace velodial {
namespace {

// The readings index the picture lists from 0, and -1 stands for the last
// picture (an empty bar graph reads -1; gear 0 selects the sixth shifter
// picture). Any other index outside the list — a misread gear 7, 8 or 9, or a
// value the reader never gives — has no picture, and nothing is drawn.
template <std::size_t N>
const QImage* pick(const std::array<QImage, N>& pictures, int index) {
  if (index == -1) return &pictures[N - 1];
  if (index < 0 || index >= static_cast<int>(N)) return nullptr;
  return &pictures[static_cast<std::size_t>(index)];
}

// Every place a picture of `pictures` can be drawn at `at`.
template <std::size_t N>
QRect any_of_at(const std::array<QImage, N>& pictures, Point at) {
  QRect any;
  for (const QImage& picture : pictures) any |= QRect(QPoint(at.x, at.y), picture.size());
  return any;
}

QRect at(const QImage& picture, Point point) {
  return QRect(QPoint(point.x, point.y), picture.size());
}

// Where a gauge's needle can be at any angle: it turns about its pivot and
// its turned picture, centred on the gauge's centre, is never wider or
// taller than the needle picture's diagonal and a pixel of rounding; the
// square here has room for that on every side.
QRect any_angle(const Gauge& gauge) {
  if (gauge.needle_image.isNull()) return {};
  const QSize needle = gauge.needle_image.size();
  const int side = static_cast<int>(std::ceil(std::hypot(needle.width(), needle.height()))) + 4;
  const Point corner = centred_top_left(gauge.gauge_center, side, side);
  return QRect(corner.x, corner.y, side, side);
}

QRegion paintable_part(const CockpitSkin& skin) {
  QRegion paintable = skin.image.visible_bands();
  for (const Gauge* gauge : {&skin.tachometer_gauge, &skin.boost_gauge, &skin.temp_gauge,
                             &skin.fuel_gauge, &skin.brakebias_knob, &skin.boost_knob}) {
    paintable += any_angle(*gauge);
  }
  for (const Point place : {skin.lcd_speed1, skin.lcd_speed2, skin.lcd_speed3, skin.lcd_gear}) {
    paintable += any_of_at(skin.digit_images, place);
  }
  paintable += any_of_at(skin.rollbar_images, skin.front_rollbar);
  paintable += any_of_at(skin.rollbar_images, skin.rear_rollbar);
  paintable += any_of_at(skin.gear_images, skin.shifter);
  paintable += at(skin.rpmlight, skin.rpmlight_pos);
  paintable += at(skin.fuellight, skin.fuellight_pos);
  paintable += at(skin.fuellight, skin.templight_pos);
  return paintable & QRect(QPoint(0, 0), skin.image.size());
}

}  // namespace

void CockpitOverlay::Drawn::draw(QPainter& painter) const {
  painter.drawImage(at, *picture, QRect(QPoint(0, 0), size));
}

PlacedPicture CockpitOverlay::Drawn::placed() const {
  if (picture == nullptr || (needle != nullptr && !needle->holds(key))) return {};
  return {picture, at, size, rows};
}

CockpitOverlay::CockpitOverlay(CockpitSkin skin, Clock clock, QWidget* parent)
    : QWidget(parent,
              Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      clock_(std::move(clock)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Showing the overlay must never take the focus from the game: the game
  // would leave the foreground, the next tick would hide the overlay again and
  // it would flicker. It still takes mouse input, like any window.
  setAttribute(Qt::WA_ShowWithoutActivating);
  use_skin(std::move(skin));
}

CockpitOverlay::CockpitOverlay(const std::filesystem::path& dir, Clock clock, QWidget* parent)
    : CockpitOverlay(CockpitSkin{}, std::move(clock), parent) {
  use_skin(load_cockpit_skin(dir));
}

void CockpitOverlay::use_skin(CockpitSkin skin) {
  skin_ = std::move(skin);
  paintable_ = paintable_part(skin_);
}

QRegion CockpitOverlay::windowShape(QSize window_size) const {
  const QSize fitted = fitted_size(skin_.image.size(), window_size);
  QRegion shape;
  for (const QRect& r : paintable_) shape += showing_area(r, skin_.image.size(), fitted);
  return shape;
}

void CockpitOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The X11 and Windows window systems shape windows; other platforms (the
  // tests' offscreen one) cannot, and would only warn.
  static const bool shapes_windows = QGuiApplication::platformName() == QLatin1String("xcb") ||
                                     QGuiApplication::platformName() == QLatin1String("windows");
  if (!shapes_windows) return;
  // A window without a shape is blended whole; one shaped to nothing would
  // be no window at all to the window system.
  const QRegion shape = windowShape(size());
  if (shape.isEmpty()) {
    clearMask();
  } else {
    setMask(shape);
  }
}

void CockpitOverlay::setPositionAndSize(int x, int y, int width, int height) {
  setGeometry(x, y, width, height);
}

void CockpitOverlay::setGauges(const ShownValues& values) {
  shown_ = values;
  repaintChanged();
}

void CockpitOverlay::advance_blinkers() {
  const ShownValues& v = shown_;
  const double now = clock_();

  // Fuel: slow blinking when low, fast when critical.
  fuel_blinker.period_s = v.fuel < skin_.critical_fuel ? 0.25 : 0.5;
  fuel_blinker.advance(v.fuel < skin_.low_fuel, now);
  temp_blinker.advance(v.temp >= skin_.high_temp, now);
}

CockpitOverlay::Plan CockpitOverlay::plan() {
  const ShownValues& v = shown_;
  Plan p{};
  std::size_t n = 0;
  const auto add_part = [&](Point at, const QImage* picture, QSize size, qint64 key) -> Drawn& {
    Drawn& d = p[n++];
    if (picture == nullptr || size.isEmpty()) return d;
    d.picture = picture;
    d.key = key;
    d.at = QPoint(at.x, at.y);
    d.size = size;
    return d;
  };
  const auto add = [&](Point at, const QImage* picture) {
    if (picture == nullptr) return static_cast<void>(add_part(at, nullptr, {}, 0));
    add_part(at, picture, picture->size(), picture->cacheKey());
  };

  const auto add_needle = [&](const Gauge& gauge, NeedleCache& cache, double value) {
    const NeedleCache::Turned& turned = cache.turned(gauge, value);
    Drawn& d = add_part(gauge.placement(turned.size), turned.pixels, turned.size, turned.key);
    if (d.picture == nullptr) return;
    d.rows = turned.rows;
    d.needle = &cache;
  };
  add_needle(skin_.tachometer_gauge, tachometer_needle_, v.rpm);
  add_needle(skin_.boost_gauge, boost_needle_, v.boost);
  add_needle(skin_.temp_gauge, temp_needle_, v.temp);
  add_needle(skin_.fuel_gauge, fuel_needle_, v.fuel);
  add_needle(skin_.brakebias_knob, brakebias_needle_, v.brake);
  add_needle(skin_.boost_knob, boost_knob_needle_, v.boost_knob);

  add(skin_.rpmlight_pos, v.rpm > skin_.rpm_threshold ? &skin_.rpmlight : nullptr);

  // A place whose digit is not 0 to 9 (a speed above 999 or below 0, which
  // the game never shows) draws no glyph rather than a wrong one.
  const auto glyph = [&](int digit) -> const QImage* {
    return digit >= 0 && digit <= 9 ? &skin_.digit_images[static_cast<std::size_t>(digit)]
                                    : nullptr;
  };
  const int hundreds = v.mph / 100;
  const int tens = (v.mph % 100) / 10;
  const int units = v.mph % 10;
  // Leading zeros stay dark.
  add(skin_.lcd_speed1, hundreds != 0 ? glyph(hundreds) : nullptr);
  add(skin_.lcd_speed2, hundreds != 0 || tens != 0 ? glyph(tens) : nullptr);
  add(skin_.lcd_speed3, glyph(units));
  add(skin_.lcd_gear, glyph(v.gear));

  add(skin_.front_rollbar, pick(skin_.rollbar_images, v.f_rollbar));
  add(skin_.rear_rollbar, pick(skin_.rollbar_images, v.r_rollbar));

  // A misread gear of 7, 8 or 9 has no gate on the shifter: no shifter picture
  // is drawn, and the cockpit picture underneath shows the lever in neutral.
  add(skin_.shifter, pick(skin_.gear_images, v.gear - 1));

  add(skin_.fuellight_pos, fuel_blinker.lit ? &skin_.fuellight : nullptr);
  // There is no separate temperature lamp picture: the warning light serves both.
  add(skin_.templight_pos, temp_blinker.lit ? &skin_.fuellight : nullptr);
  return p;
}

// Makes the next paint a whole one, for the current window size.
void CockpitOverlay::show_whole() {
  fitted_ = fitted_size(skin_.image.size(), size());
  shown_size_ = size();
  shown_plan_ = plan();
  shown_valid_ = true;
}

void CockpitOverlay::repaintChanged() {
  repainted_.clear();
  if (!isVisible()) {
    // Shown again, it is painted whole.
    shown_valid_ = false;
    return;
  }
  advance_blinkers();
  if (!shown_valid_ || shown_size_ != size()) {
    show_whole();
    update();
    repainted_.push_back(rect());
    return;
  }
  if (fitted_.isEmpty()) return;

  // Only the pixels of the instruments whose picture or place changed, where
  // they changed. Anything else on the window stays as it is, in the window
  // system's copy of it.
  const Plan next = plan();
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (next[i] != shown_plan_[i]) update_changed(shown_plan_[i], next[i]);
  }
  shown_plan_ = next;
}

void CockpitOverlay::update_changed(const Drawn& before, const Drawn& after) {
  const PlacedPicture old_picture = before.placed();
  // A needle turned since it was shown may have lost its old pixels to a
  // newer angle: then all of its old place is repainted.
  if (old_picture.pixels == nullptr && before.picture != nullptr) update_area(before.rect());
  for_changed_rects(old_picture, after.placed(), [this](QRect r) { update_area(r); });
}

void CockpitOverlay::update_area(QRect cockpit_area) {
  const QRect window_area = showing_area(cockpit_area, skin_.image.size(), fitted_);
  if (window_area.isEmpty()) return;
  update(window_area);
  repainted_.push_back(window_area);
}

void CockpitOverlay::paintArea(QPainter& painter, QRect area) {
  if (!shown_valid_ || shown_size_ != size()) show_whole();
  paint_plan(painter, area & rect(), shown_plan_, fitted_);
}

void CockpitOverlay::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The window holds transparency too: copied, not blended.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& r : event->region()) paintArea(painter, r);
}

void CockpitOverlay::paint_plan(QPainter& painter, QRect area, const Plan& plan, QSize fitted) {
  if (area.isEmpty()) return;
  // The strips the scaled cockpit leaves free are see-through.
  const QRect cockpit_area = fitted.isEmpty() ? QRect() : area & QRect(QPoint(0, 0), fitted);
  const QRegion free = QRegion(area).subtracted(QRegion(cockpit_area));
  for (const QRect& r : free) painter.fillRect(r, Qt::transparent);
  if (cockpit_area.isEmpty()) return;

  // In tiles, so that the pictures composed and scaled for them stay small
  // whatever the window's size; each is kept for the next tile and paint.
  constexpr int kTileWidth = 256;
  constexpr int kTileHeight = 64;
  for (int y = cockpit_area.top(); y <= cockpit_area.bottom(); y += kTileHeight) {
    for (int x = cockpit_area.left(); x <= cockpit_area.right(); x += kTileWidth) {
      const QRect tile = QRect(x, y, kTileWidth, kTileHeight) & cockpit_area;
      paint_tile(painter, tile, plan, fitted);
    }
  }
}

// The cockpit pixels that the window pixels of `tile` sample are composed
// with the instruments over them, then scaled into the tile.
void CockpitOverlay::paint_tile(QPainter& painter, QRect tile, const Plan& plan, QSize fitted) {
  const CockpitPicture& cockpit = skin_.image;
  const QRect source = sampled_area(tile, cockpit.size(), fitted);
  const bool under_instrument = std::any_of(
      plan.begin(), plan.end(), [&](const Drawn& d) { return d.rect().intersects(source); });
  // Where no instrument is, the cockpit's own pixels are scaled, without a
  // copy: over the see-through windscreen there are none at all.
  if (!under_instrument && !source.intersects(cockpit.kept())) {
    painter.fillRect(tile, Qt::transparent);
    return;
  }
  if (scaled_.width() < tile.width() || scaled_.height() < tile.height()) {
    scaled_ =
        QImage(std::max(scaled_.width(), tile.width()), std::max(scaled_.height(), tile.height()),
               QImage::Format_ARGB32_Premultiplied);
  }
  if (!under_instrument && cockpit.kept().contains(source)) {
    scale_part({cockpit.kept_pixels(), cockpit.kept().topLeft(), cockpit.size()}, scaled_,
               tile.topLeft(), fitted, tile);
  } else {
    compose_area(plan, source, composed_);
    scale_part({composed_, source.topLeft(), cockpit.size()}, scaled_, tile.topLeft(), fitted,
               tile);
  }
  painter.drawImage(tile.topLeft(), scaled_, QRect(QPoint(0, 0), tile.size()));
}

void CockpitOverlay::compose_area(const Plan& plan, QRect area, QImage& into) const {
  if (into.width() < area.width() || into.height() < area.height()) {
    into = QImage(std::max(into.width(), area.width()), std::max(into.height(), area.height()),
                  QImage::Format_ARGB32_Premultiplied);
  }
  skin_.image.copy_to(area, into, QPoint(0, 0));
  QPainter composer(&into);
  composer.setClipRect(QRect(QPoint(0, 0), area.size()));
  composer.translate(-area.topLeft());
  for (const Drawn& d : plan) {
    if (d.picture != nullptr && d.rect().intersects(area)) d.draw(composer);
  }
}

// --- For tests and the benchmark ---

const QImage& CockpitOverlay::compose() {
  advance_blinkers();
  const Plan whole = plan();
  if (skin_.image.isNull()) {
    canvas_ = QImage();
    return canvas_;
  }
  if (canvas_.size() != skin_.image.size()) {
    canvas_ = QImage(skin_.image.size(), QImage::Format_ARGB32_Premultiplied);
  }
  compose_area(whole, canvas_.rect(), canvas_);
  return canvas_;
}

void CockpitOverlay::render(QPainter& painter, QSize window_size) {
  advance_blinkers();
  paint_plan(painter, QRect(QPoint(0, 0), window_size), plan(),
             fitted_size(skin_.image.size(), window_size));
}

}  // namespace velodial

#include "app/overlay/overlay.h"

#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QString>
#include <QTransform>
#include <climits>
#include <string>

#include "core/console.h"
#include "core/settings_files.h"

namespace velodial {
namespace {

QString to_qstring(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}

bool too_large(QSize size) {
  return size.width() > kMaxPictureSide || size.height() > kMaxPictureSide;
}

// Reads a picture, its size checked from the file's header before it is
// decoded (and once more after, for a format whose header does not say), in
// the 32-bit layout that is drawn fastest. Returns a null picture, with the
// reason in `error`, when it cannot be read. Messages name the picture as
// `shown`.
QImage read_picture(const std::filesystem::path& path, const std::filesystem::path& shown,
                    QString& error) {
  QImageReader reader(to_qstring(path));
  const QSize header = reader.size();
  if (header.isValid() && too_large(header)) throw PictureTooLarge(shown, header);
  QImage picture = reader.read();
  if (picture.isNull()) {
    error = reader.errorString();
    return {};
  }
  if (too_large(picture.size())) throw PictureTooLarge(shown, picture.size());
  return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                           : QImage::Format_RGB32);
}

// Any picture but a needle, named by `key`: one that cannot be loaded is empty
// and draws nothing, and the driver learns which file it was.
QImage load_picture(const SettingsFile& settings, std::string_view section, std::string_view key) {
  const std::filesystem::path path = settings.get_path(section, key);
  QString error;
  try {
    QImage picture = read_picture(path, path, error);
    if (picture.isNull()) {
      say_error("Failed to load image from " + path.string() + " (" + std::string(key) + " in [" +
                std::string(section) + "] of " + settings.name() + "): " + error.toStdString() +
                "; it draws nothing");
    }
    return picture;
  } catch (const PictureTooLarge& e) {
    settings.fail(section, key, e.what());
  }
}

int read_int(const SettingsFile& settings, std::string_view section, std::string_view key) {
  const long long value = settings.get_int(section, key);
  if (value < INT_MIN || value > INT_MAX) settings.fail(section, key, "is out of range");
  return static_cast<int>(value);
}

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

}  // namespace

// --- Gauge ---

Gauge::Gauge(const std::filesystem::path& needle_image_path, Point pivot_, Point gauge_center_,
             const GaugeScale& scale_, const std::filesystem::path& dir)
    : pivot(pivot_), gauge_center(gauge_center_), scale(scale_) {
  QString error;
  needle_image = read_picture(dir / needle_image_path, needle_image_path, error);
  if (needle_image.isNull()) say("Failed to load needle image from " + needle_image_path.string());
}

PictureTooLarge::PictureTooLarge(const std::filesystem::path& path, QSize size_)
    : std::runtime_error("the picture " + path.string() + " is " + std::to_string(size_.width()) +
                         " x " + std::to_string(size_.height()) +
                         " pixels; pictures may be at most " + std::to_string(kMaxPictureSide) +
                         " pixels on a side"),
      size(size_) {}

double Gauge::angle(double value) const { return gauge_angle(scale, value); }

QTransform Gauge::turn(double value) const {
  // Qt's rotate turns clockwise on screen for positive angles; ours turn
  // counter-clockwise, hence the minus.
  QTransform turn;
  turn.translate(pivot.x, pivot.y);
  turn.rotate(-angle(value));
  turn.translate(-pivot.x, -pivot.y);
  return turn;
}

QImage Gauge::rotate_needle(double value) const {
  if (needle_image.isNull()) return needle_image;
  return needle_image.transformed(turn(value), Qt::FastTransformation);
}

QSize Gauge::rotate_needle_into(double value, QImage& buffer) const {
  if (needle_image.isNull()) return {};
  // The transformation and the size that rotate_needle's transformed() uses:
  // the turned needle moved to the top-left corner of its bounding box.
  const QTransform onto =
      QImage::trueMatrix(turn(value), needle_image.width(), needle_image.height());
  const QSize size = onto.mapRect(QRectF(needle_image.rect())).toAlignedRect().size();
  if (buffer.width() < size.width() || buffer.height() < size.height() ||
      buffer.format() != QImage::Format_ARGB32_Premultiplied) {
    buffer = QImage(std::max(buffer.width(), size.width()),
                    std::max(buffer.height(), size.height()), QImage::Format_ARGB32_Premultiplied);
  }
  QPainter painter(&buffer);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setClipRect(QRect(QPoint(0, 0), size));
  painter.setTransform(onto);
  painter.drawImage(QPoint(0, 0), needle_image);
  return size;
}

Point Gauge::placement(QSize turned) const {
  return centred_top_left(gauge_center, turned.width(), turned.height());
}

const NeedleCache::Turned& NeedleCache::turned(const Gauge& gauge, double value) {
  const double a = gauge.angle(value);
  ++calls_;
  Kept* oldest = &kept_[0];
  for (Kept& kept : kept_) {
    if (kept.angle == a) {
      kept.used = calls_;
      return kept.turned;
    }
    if (kept.used < oldest->used) oldest = &kept;
  }
  // The oldest angle's picture is turned anew in its own buffer, which grows
  // to the largest turned size and then serves every angle.
  oldest->turned.size = gauge.rotate_needle_into(value, oldest->buffer);
  oldest->turned.pixels = oldest->turned.size.isEmpty() ? nullptr : &oldest->buffer;
  oldest->turned.key = ++turns_;
  oldest->angle = a;
  oldest->used = calls_;
  return oldest->turned;
}

void CockpitOverlay::Drawn::draw(QPainter& painter) const {
  painter.drawImage(at, *picture, QRect(QPoint(0, 0), size));
}

// --- Scaling into the window ---

QSize fitted_size(QSize picture, QSize window) {
  if (picture.isEmpty() || window.isEmpty()) return {};
  return picture.scaled(window, Qt::KeepAspectRatio);
}

namespace {

// Where a part of a picture lies: `pixels` holds the picture's pixels from
// `at` on, in a picture of `size`.
struct PicturePart {
  const QImage& pixels;
  QPoint at;
  QSize size;
};

// scale_area for a picture of which only a part is at hand, into a target
// that holds the scaled picture's pixels from `target_at` on.
void scale_part(const PicturePart& source, QImage& target, QPoint target_at, QSize scaled,
                QRect area) {
  const qint64 W = source.size.width();
  const qint64 H = source.size.height();
  const qint64 w = scaled.width();
  const qint64 h = scaled.height();
  // The source column of each target column, floor((2x + 1) W / 2w), is
  // stepped along as a quotient and remainder: no division per pixel.
  const qint64 first = (2 * static_cast<qint64>(area.left()) + 1) * W;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const auto sy = static_cast<int>(((2 * y + 1) * H) / (2 * h));
    const auto* from =
        reinterpret_cast<const quint32*>(source.pixels.constScanLine(sy - source.at.y()));
    auto* to = reinterpret_cast<quint32*>(target.scanLine(y - target_at.y()));
    qint64 sx = first / (2 * w);
    qint64 rest = first % (2 * w);
    for (int x = area.left(); x <= area.right(); ++x) {
      to[x - target_at.x()] = from[sx - source.at.x()];
      rest += 2 * W;
      while (rest >= 2 * w) {
        rest -= 2 * w;
        ++sx;
      }
    }
  }
}

}  // namespace

void scale_area(const QImage& source, QImage& target, QSize scaled, QRect area) {
  area &= QRect(QPoint(0, 0), scaled) & target.rect();
  if (area.isEmpty() || source.isNull()) return;
  scale_part({source, QPoint(0, 0), source.size()}, target, QPoint(0, 0), scaled, area);
}

void draw_scaled_to_window(QPainter& painter, const QImage& picture, QSize window_size) {
  const QSize target = fitted_size(picture.size(), window_size);
  if (target.isEmpty()) return;
  if (target == picture.size()) {
    painter.drawImage(QPoint(0, 0), picture);
    return;
  }
  QImage scaled(target, QImage::Format_ARGB32_Premultiplied);
  scale_area(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied), scaled, target,
             scaled.rect());
  painter.drawImage(QPoint(0, 0), scaled);
}

// --- The skin ---

CockpitSkin load_cockpit_skin(const std::filesystem::path& dir) {
  const std::filesystem::path file_name = dir / kOverlaySettingsFile;
  if (!announce_settings_file("Loading overlay config file at: ", file_name)) {
    throw StartupError::told();
  }
  const SettingsFile settings = SettingsFile::load(file_name, kOverlaySettingsFile);
  CockpitSkin skin;

  // The read order decides which problem a broken file reports first.
  skin.image = CockpitPicture(load_picture(settings, "General", "cockpit_path"));
  skin.tachometer_gauge = load_gauge(settings, "Tachometer");
  skin.boost_gauge = load_gauge(settings, "Boost");
  skin.temp_gauge = load_gauge(settings, "Temperature");
  skin.fuel_gauge = load_gauge(settings, "Fuel");
  skin.brakebias_knob = load_gauge(settings, "Brake bias");
  skin.boost_knob = load_gauge(settings, "Boost knob");

  skin.rpm_threshold = read_int(settings, "General", "high_rpm");
  skin.high_temp = read_int(settings, "General", "high_temp");
  skin.critical_fuel = read_int(settings, "General", "critical_fuel");
  skin.low_fuel = read_int(settings, "General", "low_fuel");
  skin.fuellight_pos = settings.get_point("General", "fuellight");
  skin.templight_pos = settings.get_point("General", "templight");
  skin.rpmlight_pos = settings.get_point("General", "rpmlight");

  const QImage strip = load_picture(settings, "LCD display", "lcdnums_path");
  skin.lcd_speed1 = settings.get_point("LCD display", "lcd_speed1");
  skin.lcd_speed2 = settings.get_point("LCD display", "lcd_speed2");
  skin.lcd_speed3 = settings.get_point("LCD display", "lcd_speed3");
  skin.lcd_gear = settings.get_point("LCD display", "lcd_gear");
  // Glyph i starts at i times the glyph width; columns left over at the right
  // end of the strip are not used.
  const int glyph_width = strip.width() / 10;
  if (glyph_width > 0) {
    for (int i = 0; i < 10; ++i) {
      skin.digit_images[static_cast<std::size_t>(i)] =
          strip.copy(i * glyph_width, 0, glyph_width, strip.height());
    }
  }

  for (int i = 0; i < 8; ++i) {
    skin.rollbar_images[static_cast<std::size_t>(i)] =
        load_picture(settings, "Rollbars", "rollbar" + std::to_string(i + 1));
  }
  skin.front_rollbar = settings.get_point("Rollbars", "front_rollbar");
  skin.rear_rollbar = settings.get_point("Rollbars", "rear_rollbar");
  skin.shifter = settings.get_point("Shifter", "shifter");
  for (int i = 0; i < 6; ++i) {
    skin.gear_images[static_cast<std::size_t>(i)] =
        load_picture(settings, "Shifter", "gear" + std::to_string(i + 1));
  }
  skin.rpmlight = load_picture(settings, "General", "rpmlight_path");
  skin.fuellight = load_picture(settings, "General", "fuellight_path");

  return skin;
}

Gauge load_gauge(const SettingsFile& settings, std::string_view section) {
  // Kept as written: the failure message shows the path the way the user wrote
  // it, and a relative path is found in the settings file's directory.
  const std::filesystem::path needle_image_path = settings.get(section, "needle_image_path");
  const Point pivot = settings.get_point(section, "pivot");
  GaugeScale scale;
  scale.min_value = read_int(settings, section, "min_value");
  scale.max_value = read_int(settings, section, "max_value");
  const Point gauge_center = settings.get_point(section, "gauge_center");
  scale.section_one_end = read_int(settings, section, "section_one_end");
  scale.section_two_start = read_int(settings, section, "section_two_start");
  scale.min_angle = settings.get_number(section, "min_angle");
  scale.max_angle_section_one = settings.get_number(section, "max_angle_section_one");
  scale.max_angle_section_two = settings.get_number(section, "max_angle_section_two");

  // Each section divides by its length in values; a section of no length has
  // no angle for any value.
  if (scale.section_one_end == scale.min_value) {
    settings.fail(section, "section_one_end",
                  "equals min_value, so the first section of the scale has no length");
  }
  if (scale.max_value == scale.section_two_start) {
    settings.fail(section, "max_value",
                  "equals section_two_start, so the second section of the scale has no length");
  }
  try {
    return Gauge(needle_image_path, pivot, gauge_center, scale, settings.directory());
  } catch (const PictureTooLarge& e) {
    settings.fail(section, "needle_image_path", e.what());
  }
}

// --- CockpitOverlay ---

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

void CockpitOverlay::use_skin(CockpitSkin skin) { skin_ = std::move(skin); }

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
  const auto add_part = [&](Point at, const QImage* picture, QSize size, qint64 key) {
    Drawn& d = p[n++];
    if (picture == nullptr || size.isEmpty()) return;
    d.picture = picture;
    d.key = key;
    d.at = QPoint(at.x, at.y);
    d.size = size;
  };
  const auto add = [&](Point at, const QImage* picture) {
    if (picture == nullptr) return add_part(at, nullptr, {}, 0);
    add_part(at, picture, picture->size(), picture->cacheKey());
  };

  const auto add_needle = [&](const Gauge& gauge, NeedleCache& cache, double value) {
    const NeedleCache::Turned& turned = cache.turned(gauge, value);
    add_part(gauge.placement(turned.size), turned.pixels, turned.size, turned.key);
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

const QImage& CockpitOverlay::compose() {
  advance_blinkers();
  return compose_plan(plan());
}

const QImage& CockpitOverlay::compose_plan(const Plan& plan) {
  const CockpitPicture& cockpit = skin_.image;
  if (cockpit.isNull()) {
    canvas_ = QImage();
    return canvas_;
  }

  // Start from a copy of the cockpit, in a buffer kept between repaints. Only
  // the rectangles drawn on by the previous composition differ from the
  // cockpit, so only they are copied back: the same picture as a full copy at
  // a fraction of the cost.
  if (canvas_.size() != cockpit.size()) {
    canvas_ = QImage(cockpit.size(), QImage::Format_ARGB32_Premultiplied);
    drawn_.assign(1, canvas_.rect());
  }
  for (const QRect& dirty : drawn_) {
    const QRect r = dirty.intersected(canvas_.rect());
    if (!r.isEmpty()) cockpit.copy_to(r, canvas_, r.topLeft());
  }
  drawn_.clear();

  QPainter painter(&canvas_);
  for (const Drawn& d : plan) {
    if (d.picture == nullptr) continue;
    d.draw(painter);
    drawn_.push_back(d.rect());
  }
  painter.end();
  return canvas_;
}

void CockpitOverlay::render(QPainter& painter, QSize window_size) {
  const QImage& composed = compose();
  draw_scaled_to_window(painter, composed, window_size);
}

// The window pixels that can show any of the cockpit pixels of the area: a
// pixel or two more on each side than the exact image of the area.
QRect CockpitOverlay::window_area_of(QRect area) const {
  if (area.isEmpty() || fitted_.isEmpty() || skin_.image.isNull()) return {};
  const qint64 W = skin_.image.width();
  const qint64 H = skin_.image.height();
  const qint64 w = fitted_.width();
  const qint64 h = fitted_.height();
  const qint64 x0 = std::max<qint64>(0, area.left() * w / W - 1);
  const qint64 y0 = std::max<qint64>(0, area.top() * h / H - 1);
  const qint64 x1 = std::min<qint64>(w, ((area.right() + 1) * w + W - 1) / W + 1);
  const qint64 y1 = std::min<qint64>(h, ((area.bottom() + 1) * h + H - 1) / H + 1);
  if (x1 <= x0 || y1 <= y0) return {};
  return QRect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
               static_cast<int>(y1 - y0));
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

  // Only the instruments whose picture or place changed: their old and new
  // rectangles. Anything else on the window stays as it is, in the window
  // system's copy of it.
  const Plan next = plan();
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (next[i] == shown_plan_[i]) continue;
    for (const QRect& r : {shown_plan_[i].rect(), next[i].rect()}) {
      const QRect window_area = window_area_of(r);
      if (window_area.isEmpty()) continue;
      update(window_area);
      repainted_.push_back(window_area);
    }
  }
  shown_plan_ = next;
}

void CockpitOverlay::paintArea(QPainter& painter, QRect area) {
  if (!shown_valid_ || shown_size_ != size()) show_whole();
  area &= rect();
  if (area.isEmpty()) return;
  // The strips the scaled cockpit leaves free are see-through.
  const QRect cockpit_area = area & QRect(QPoint(0, 0), fitted_);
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
      paint_tile(painter, tile);
    }
  }
}

// The cockpit pixels that the window pixels of `tile` sample (see scale_area)
// are composed with the instruments over them, then scaled into the tile.
void CockpitOverlay::paint_tile(QPainter& painter, QRect tile) {
  const qint64 W = skin_.image.width();
  const qint64 H = skin_.image.height();
  const qint64 w = fitted_.width();
  const qint64 h = fitted_.height();
  const auto source_of = [](qint64 at, qint64 from, qint64 to) {
    return static_cast<int>(((2 * at + 1) * from) / (2 * to));
  };
  const QRect source(QPoint(source_of(tile.left(), W, w), source_of(tile.top(), H, h)),
                     QPoint(source_of(tile.right(), W, w), source_of(tile.bottom(), H, h)));

  if (composed_.width() < source.width() || composed_.height() < source.height()) {
    composed_ =
        QImage(std::max(composed_.width(), source.width()),
               std::max(composed_.height(), source.height()), QImage::Format_ARGB32_Premultiplied);
  }
  skin_.image.copy_to(source, composed_, QPoint(0, 0));
  QPainter composer(&composed_);
  composer.setClipRect(QRect(QPoint(0, 0), source.size()));
  composer.translate(-source.topLeft());
  for (const Drawn& d : shown_plan_) {
    if (d.picture != nullptr && d.rect().intersects(source)) d.draw(composer);
  }
  composer.end();

  if (scaled_.width() < tile.width() || scaled_.height() < tile.height()) {
    scaled_ =
        QImage(std::max(scaled_.width(), tile.width()), std::max(scaled_.height(), tile.height()),
               QImage::Format_ARGB32_Premultiplied);
  }
  scale_part({composed_, source.topLeft(), skin_.image.size()}, scaled_, tile.topLeft(), fitted_,
             tile);
  painter.drawImage(tile.topLeft(), scaled_, QRect(QPoint(0, 0), tile.size()));
}

void CockpitOverlay::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The window holds transparency too: copied, not blended.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& r : event->region()) paintArea(painter, r);
}

}  // namespace velodial

#pragma once

#include <QImage>
#include <QTransform>
#include <QWidget>
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/overlay/blinker.h"
#include "app/overlay/cockpit_picture.h"
#include "core/clock.h"
#include "core/dashboard_values.h"
#include "core/gauge_scale.h"
#include "core/geometry.h"
#include "core/settings.h"

class QPainter;

namespace velodial {

// Pictures larger than this on a side are refused at start-up: one picture of
// 12000 x 12000 pixels alone costs more than half a gigabyte to decode, and no
// overlay is ever that large.
inline constexpr int kMaxPictureSide = 8192;

// Thrown for a picture above kMaxPictureSide on a side, found from the file's
// header before anything is decoded. The overlay turns it into a settings
// error naming the key.
class PictureTooLarge : public std::runtime_error {
 public:
  PictureTooLarge(const std::filesystem::path& path, QSize size);
  QSize size;
};

// One dial instrument's moving part: a needle or knob picture turned about
// its centre according to a value on a two-section scale. Created once at
// start-up and not changed afterwards.
class Gauge {
 public:
  Gauge() = default;
  // Loads the needle picture. A picture that cannot be loaded prints
  // "Failed to load needle image from <path>" and leaves an empty picture,
  // so the gauge draws nothing but the cockpit goes on. Throws
  // PictureTooLarge for a picture above kMaxPictureSide on a side. A
  // relative path is found in `dir`, and named as written.
  Gauge(const std::filesystem::path& needle_image_path, Point pivot, Point gauge_center,
        const GaugeScale& scale, const std::filesystem::path& dir = {});

  double angle(double value) const;

  // The needle turned to the value's angle about `pivot`: the smallest picture
  // holding the whole turned needle, nearest-neighbour, transparent around it.
  QImage rotate_needle(double value) const;
  // The same picture in the top-left corner of `buffer`, which is made larger
  // (never smaller) when it cannot hold it; returns the picture's size. The
  // frame cycle turns needles this way, into buffers it keeps.
  QSize rotate_needle_into(double value, QImage& buffer) const;
  // Where a turned picture of size `turned` goes (its top-left corner) so
  // that its centre lies on `gauge_center`.
  Point placement(QSize turned) const;

  QImage needle_image;
  Point pivot;
  Point gauge_center;
  GaugeScale scale;

 private:
  QTransform turn(double value) const;
};

// A gauge's turned needle, kept for the last few angles asked: a needle at
// rest, or one that flickers between two readings, or a knob with its few
// places, is not turned again on every repaint.
class NeedleCache {
 public:
  // A turned needle: the top-left `size` pixels of `pixels` (null for a
  // needle without a picture). `key` differs for every picture turned.
  struct Turned {
    const QImage* pixels = nullptr;
    QSize size;
    qint64 key = 0;
  };
  // The same picture as gauge.rotate_needle(value); the reference and the
  // pixels stay valid until the next call.
  const Turned& turned(const Gauge& gauge, double value);

 private:
  // A needle at rest, or one that flickers between two readings, is not
  // turned again. Each kept angle holds a buffer as large as the needle's
  // largest turned picture (a square of its diagonal), so no more.
  static constexpr std::size_t kKept = 2;
  struct Kept {
    std::optional<double> angle;
    QImage buffer;
    Turned turned;
    unsigned long long used = 0;  // when last asked for, in calls
  };
  std::array<Kept, kKept> kept_{};
  unsigned long long calls_ = 0;
  qint64 turns_ = 0;
};

// Everything "overlay.ini" describes: the cockpit's pictures, loaded once,
// and where and when each is drawn.
struct CockpitSkin {
  CockpitPicture image;  // the cockpit picture, under everything else
  Gauge tachometer_gauge;
  Gauge boost_gauge;
  Gauge temp_gauge;
  Gauge fuel_gauge;
  Gauge brakebias_knob;
  Gauge boost_knob;
  std::array<QImage, 10> digit_images;
  std::array<QImage, 8> rollbar_images;
  std::array<QImage, 6> gear_images;
  QImage rpmlight;
  QImage fuellight;

  // Thresholds and positions, in cockpit-picture pixels.
  int rpm_threshold = 0;
  int high_temp = 0;
  int critical_fuel = 0;
  int low_fuel = 0;
  Point fuellight_pos;
  Point templight_pos;
  Point rpmlight_pos;
  Point lcd_speed1;
  Point lcd_speed2;
  Point lcd_speed3;
  Point lcd_gear;
  Point front_rollbar;
  Point rear_rollbar;
  Point shifter;
};

// Announces and reads "overlay.ini" in the settings directory `dir` and loads
// every picture it names. Throws StartupError::told() when the file is
// missing (the announcement and "Configuration file not found!" are printed
// already) and SettingsError for any problem in it.
CockpitSkin load_cockpit_skin(const std::filesystem::path& dir);

// Reads the ten keys of one gauge section, in their documented order, and
// loads its needle picture. A section whose scale has a section of no length
// is rejected.
Gauge load_gauge(const SettingsFile& settings, std::string_view section);

// Draws `picture` at the largest size that fits `window_size` with its aspect
// kept, at the top-left corner, without smoothing. The rest of the window is
// left untouched (transparent on a translucent window).
void draw_scaled_to_window(QPainter& painter, const QImage& picture, QSize window_size);

// The largest size of `picture` that fits `window` with its aspect kept.
QSize fitted_size(QSize picture, QSize window);

// Nearest-neighbour scaling of `source` (W x H) to `scaled` (w x h) at the
// top-left corner of `target`, for the pixels of `area` only: target pixel
// (x, y) takes source pixel (floor((x + 0.5) W / w), floor((y + 0.5) H / h)).
// Both pictures are 32 bits a pixel. Redoing any part gives the same pixels
// as scaling the whole.
void scale_area(const QImage& source, QImage& target, QSize scaled, QRect area);

// The high-resolution cockpit drawn in a frameless, always-on-top, translucent
// window over the game's picture. Only the pixels it paints cover the game.
class CockpitOverlay : public QWidget {
  Q_OBJECT

 public:
  // Loads the skin of the settings directory `dir` (see load_cockpit_skin,
  // whose errors it lets through). The window starts hidden.
  explicit CockpitOverlay(const std::filesystem::path& dir, Clock clock = system_clock(),
                          QWidget* parent = nullptr);
  // A window showing a skin loaded already. The window starts hidden.
  explicit CockpitOverlay(CockpitSkin skin, Clock clock = system_clock(),
                          QWidget* parent = nullptr);

  const CockpitSkin& skin() const { return skin_; }

  void setPositionAndSize(int x, int y, int width, int height);
  // The values to show from now on, and the repaint of what changed.
  void setGauges(const ShownValues& values);
  const ShownValues& shownValues() const { return shown_; }

  // The frame cycle's repaint request: moves the warning lights' blinking on
  // and asks the window system to repaint only the parts of the window whose
  // instruments changed since the last paint; nothing at all when none did.
  // A hidden window draws nothing (and its lights do not blink).
  void repaintChanged();
  // The window rectangles the last repaintChanged asked to repaint.
  const std::vector<QRect>& lastRepaintedAreas() const { return repainted_; }
  // Paints `area` of the window as the paint handler does: the instruments
  // as the last repaintChanged planned them (all of them, the first time or
  // after a resize), composed and scaled for that area alone, the rest
  // see-through. The window system keeps what was painted before, so the
  // window shows what a full repaint would.
  void paintArea(QPainter& painter, QRect area);

  // Composes the cockpit for the values shown, at the cockpit picture's own
  // size, and moves the warning lights' blinking on. Returns a null image when
  // the cockpit picture is empty. The image is reused by the next call.
  const QImage& compose();
  // One full repaint: compose, then scale into a window of `window_size`.
  void render(QPainter& painter, QSize window_size);

  // Blinking of the warning lights.
  Blinker fuel_blinker;
  Blinker temp_blinker;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // One picture the composition draws, at its place on the cockpit; the
  // composition is the list of them, in drawing order.
  struct Drawn {
    const QImage* picture = nullptr;  // nothing drawn
    qint64 key = 0;                   // the picture's contents
    QPoint at;
    // The top-left part of `picture` drawn. Kept apart from the picture,
    // whose pixels a turned needle's buffer may no longer hold once the
    // needle turned on.
    QSize size;
    QRect rect() const { return picture ? QRect(at, size) : QRect(); }
    void draw(QPainter& painter) const;
    friend bool operator==(const Drawn&, const Drawn&) = default;
  };
  static constexpr std::size_t kDrawnCount = 16;
  using Plan = std::array<Drawn, kDrawnCount>;

  void use_skin(CockpitSkin skin);
  void advance_blinkers();
  // What the values shown and the blink phases draw (turning needles whose
  // angle changed).
  Plan plan();
  const QImage& compose_plan(const Plan& plan);
  void show_whole();
  void paint_tile(QPainter& painter, QRect tile);
  QRect window_area_of(QRect cockpit_area) const;

  CockpitSkin skin_;
  Clock clock_;
  ShownValues shown_;
  // The needles turned for the values shown.
  NeedleCache tachometer_needle_;
  NeedleCache boost_needle_;
  NeedleCache temp_needle_;
  NeedleCache fuel_needle_;
  NeedleCache brakebias_needle_;
  NeedleCache boost_knob_needle_;
  // compose()'s picture, and where its last composition drew on it.
  QImage canvas_;
  std::vector<QRect> drawn_;
  // What the window shows: the size it was planned for, the cockpit's size
  // in it and the instruments; invalid until planned whole.
  QSize shown_size_;
  QSize fitted_;
  Plan shown_plan_{};
  bool shown_valid_ = false;
  std::vector<QRect> repainted_;
  // A tile's cockpit pixels composed, and scaled: kept between paints, as
  // large as the largest tile so far.
  QImage composed_;
  QImage scaled_;
};

}  // namespace velodial

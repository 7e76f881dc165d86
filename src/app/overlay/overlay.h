#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QWidget>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <filesystem>
#include <vector>

#include "app/overlay/blinker.h"
#include "app/overlay/cockpit_skin.h"
#include "app/overlay/gauge.h"
#include "core/clock.h"
#include "core/dashboard_values.h"

class QPainter;

namespace velodial {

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

  // The whole picture at once, for tests and the benchmark; the program
  // itself paints only through repaintChanged and paintArea. Both plan the
  // instruments for the values shown, moving the warning lights' blinking on,
  // and compose them with the code that paints the window; what the window
  // shows, and what the next repaintChanged compares with, stay as they are.
  //
  // The cockpit composed at the cockpit picture's own size. Returns a null
  // image when the cockpit picture is empty. The image is reused by the next
  // call.
  const QImage& compose();
  // A whole window of `window_size` painted as the paint handler paints it.
  void render(QPainter& painter, QSize window_size);

  // The part of a window of `window_size` that the cockpit can ever paint,
  // whatever it shows: the cockpit picture's visible pixels and every place
  // an instrument can be drawn, in the window's pixels, a little
  // generously. The window is shaped to it, so that the window system
  // blends the overlay over the game only there, not over the see-through
  // windscreen. Empty when the cockpit paints nothing at all.
  QRegion windowShape(QSize window_size) const;

  // Blinking of the warning lights.
  Blinker fuel_blinker;
  Blinker temp_blinker;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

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
    // A turned needle's: the spans of its visible pixels, row by row, and
    // the cache that holds them; none for the skin's own pictures.
    const RowSpan* rows = nullptr;
    const NeedleCache* needle = nullptr;
    QRect rect() const { return picture ? QRect(at, size) : QRect(); }
    // The picture as drawn, while its pixels are still at hand; else none.
    PlacedPicture placed() const;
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
  void show_whole();
  // Asks for the repaint of the window pixels that show the cockpit pixels
  // where `before` and `after` differ.
  void update_changed(const Drawn& before, const Drawn& after);
  void update_area(QRect cockpit_area);
  // Paints `area` of a window in which the cockpit is `fitted` large, with
  // the instruments of `plan`.
  void paint_plan(QPainter& painter, QRect area, const Plan& plan, QSize fitted);
  void paint_tile(QPainter& painter, QRect tile, const Plan& plan, QSize fitted);
  // The cockpit's pixels of `area` with the instruments of `plan` over them,
  // into the top-left corner of `into`, which is grown when it cannot hold
  // them.
  void compose_area(const Plan& plan, QRect area, QImage& into) const;

  CockpitSkin skin_;
  // What windowShape() scales: the cockpit pixels that can ever be painted.
  QRegion paintable_;
  Clock clock_;
  ShownValues shown_;
  // The needles turned for the values shown.
  NeedleCache tachometer_needle_;
  NeedleCache boost_needle_;
  NeedleCache temp_needle_;
  NeedleCache fuel_needle_;
  NeedleCache brakebias_needle_;
  NeedleCache boost_knob_needle_;
  // compose()'s picture.
  QImage canvas_;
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

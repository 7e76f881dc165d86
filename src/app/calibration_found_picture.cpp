#include "app/calibration_found_picture.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "app/calibrate_command.h"
#include "app/calibration_pictures.h"
#include "app/png_file.h"
#include "core/console.h"
#include "core/image_processing.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;

QColor to_qcolor(Rgb c) { return QColor(c.r, c.g, c.b); }

// The labels are drawn from a small pixel font of our own rather than a
// system font: velodial_check runs without a display, and the picture comes
// out the same on every machine.
struct Glyph {
  char c;
  std::array<std::string_view, 5> rows;
};
constexpr std::array<Glyph, 23> kGlyphs = {{
    {'a', {"###", "#.#", "###", "#.#", "#.#"}}, {'b', {"##.", "#.#", "##.", "#.#", "##."}},
    {'e', {"###", "#..", "##.", "#..", "###"}}, {'f', {"###", "#..", "##.", "#..", "#.."}},
    {'g', {"###", "#..", "#.#", "#.#", "###"}}, {'h', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'l', {"#..", "#..", "#..", "#..", "###"}}, {'m', {"#.#", "###", "###", "#.#", "#.#"}},
    {'o', {"###", "#.#", "#.#", "#.#", "###"}}, {'p', {"##.", "#.#", "##.", "#..", "#.."}},
    {'r', {"##.", "#.#", "##.", "#.#", "#.#"}}, {'s', {"###", "#..", "###", "..#", "###"}},
    {'t', {"###", ".#.", ".#.", ".#.", ".#."}}, {'u', {"#.#", "#.#", "#.#", "#.#", "###"}},
    {'1', {".#.", "##.", ".#.", ".#.", "###"}}, {'2', {"###", "..#", "###", "#..", "###"}},
    {'3', {"###", "..#", ".##", "..#", "###"}}, {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'5', {"###", "#..", "###", "..#", "###"}}, {'6', {"###", "#..", "###", "#.#", "###"}},
    {'7', {"###", "..#", "..#", ".#.", ".#."}}, {'8', {"###", "#.#", "###", "#.#", "###"}},
    {'9', {"###", "#.#", "###", "..#", "###"}},
}};
constexpr int kDot = 3;                // picture pixels per font pixel
constexpr int kAdvance = 4 * kDot;     // a glyph and the gap after it
constexpr int kTextHeight = 5 * kDot;  // one line of text
constexpr int kTextPad = 3;            // the dark backing's margin round the text

int text_width(std::string_view text) { return static_cast<int>(text.size()) * kAdvance - kDot; }

// `text` with its top left corner at `at`, on a dark backing so that it reads
// on any part of the picture.
void draw_text(QPainter& painter, QPoint at, std::string_view text, QColor colour) {
  painter.fillRect(at.x() - kTextPad, at.y() - kTextPad, text_width(text) + 2 * kTextPad,
                   kTextHeight + 2 * kTextPad, Qt::black);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto glyph = std::find_if(kGlyphs.begin(), kGlyphs.end(),
                                    [&](const Glyph& g) { return g.c == text[i]; });
    if (glyph == kGlyphs.end()) continue;
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (glyph->rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] != '#') {
          continue;
        }
        painter.fillRect(at.x() + static_cast<int>(i) * kAdvance + col * kDot, at.y() + row * kDot,
                         kDot, kDot, colour);
      }
    }
  }
}

// A filled square centred on a sample point.
void draw_point(QPainter& painter, int x, int y, QColor colour) {
  painter.fillRect(x - 2, y - 2, 5, 5, colour);
}

// The numbers the digits make, in the reader's order of digits.
struct Number {
  std::string_view role;
  std::size_t first;
  std::size_t count;
};
constexpr std::array<Number, 6> kNumbers = {{{"rpm", 0, 4},
                                             {"boost", 4, 2},
                                             {"temp", 6, 3},
                                             {"fuel", 9, 4},
                                             {"mph", 13, 3},
                                             {"gear", 16, 1}}};

void draw_number_boxes(QPainter& painter, const DashboardLayout& layout) {
  constexpr int kMargin = 10;
  for (const Number& number : kNumbers) {
    int left = std::numeric_limits<int>::max();
    int top = left;
    int right = std::numeric_limits<int>::min();
    int bottom = right;
    for (std::size_t d = number.first;
         d < number.first + number.count && d < layout.digit_probes.size(); ++d) {
      for (const auto& entry : layout.digit_probes[d]) {
        left = std::min(left, entry.second.x);
        top = std::min(top, entry.second.y);
        right = std::max(right, entry.second.x);
        bottom = std::max(bottom, entry.second.y);
      }
    }
    if (left > right) continue;
    const QRect box(QPoint(left - kMargin, top - kMargin),
                    QPoint(right + kMargin, bottom + kMargin));
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    // Above the box, or inside it where the picture ends first.
    const int label_top = box.top() - kTextHeight - kTextPad - 2;
    draw_text(painter,
              QPoint(box.left() + kTextPad, label_top >= kTextPad ? label_top : box.top() + 4),
              number.role, Qt::white);
  }
}

void draw_knob(QPainter& painter, const DashboardLayout& layout) {
  double cx = 0;
  double cy = 0;
  for (const Point& p : layout.boostxy) {
    cx += p.x;
    cy += p.y;
  }
  cx /= static_cast<double>(layout.boostxy.size());
  cy /= static_cast<double>(layout.boostxy.size());
  for (std::size_t i = 0; i < layout.boostxy.size(); ++i) {
    const Point p = layout.boostxy[i];
    draw_point(painter, p.x, p.y, to_qcolor(kKnobMark));
    // Each number outside the ring, on the line from the knob's middle.
    double dx = p.x - cx;
    double dy = p.y - cy;
    const double length = std::hypot(dx, dy);
    if (length < 1) {
      dx = 1;
      dy = 0;
    } else {
      dx /= length;
      dy /= length;
    }
    constexpr double kReach = 18;
    const std::string text = std::to_string(i + 1);
    const int x = static_cast<int>(std::lround(p.x + dx * kReach)) - text_width(text) / 2;
    const int y = static_cast<int>(std::lround(p.y + dy * kReach)) - kTextHeight / 2;
    draw_text(painter, QPoint(x, y), text, to_qcolor(kKnobMark));
  }
}

}  // namespace

Image mark_calibration_found(const Image& frame, const DashboardLayout& layout,
                             const std::vector<FoundReferencePixel>& reference_pixels) {
  QImage picture = to_qimage(frame).convertToFormat(QImage::Format_RGB32);
  {
    QPainter painter(&picture);
    // Hard edges: every mark lands on whole pixels, in its exact colour.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const FoundReferencePixel& p : reference_pixels) {
      painter.setPen(QPen(to_qcolor(kReferenceMark), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawEllipse(QPoint(p.at.x, p.at.y), kReferenceCircleRadius, kReferenceCircleRadius);
    }
    draw_number_boxes(painter, layout);
    for (const int y : {layout.f_rollbar_y, layout.r_rollbar_y, layout.brake_y}) {
      for (int s = 0; s < 8; ++s) {
        draw_point(painter, static_cast<int>(bar_sample_x(layout, s)), y, to_qcolor(kBarMark));
      }
    }
    draw_knob(painter, layout);
    for (const DigitProbe& probe : layout.digit_probes) {
      for (const auto& entry : probe) {
        draw_point(painter, entry.second.x, entry.second.y, to_qcolor(kDigitMark));
      }
    }
  }
  return from_qimage(picture);
}

bool save_calibration_found_picture(const fs::path& settings_dir,
                                    const std::vector<fs::path>& files,
                                    const CalibrationResult& result) {
  CockpitPixels reference;
  for (const FoundReferencePixel& p : result.reference_pixels) {
    reference[p.at] = {p.colour.r, p.colour.g, p.colour.b};
  }
  // From the middle of the drive on, then the start: the middle is where the
  // values are moving, the start often a car standing still.
  const std::size_t n = files.size();
  for (std::size_t k = 0; k < n; ++k) {
    const fs::path& file = files[(n / 2 + k) % n];
    const Result<Image> capture = read_calibration_picture(file);
    if (!capture) continue;
    const NormalizedFrame frame = crop_black_borders_with_coords(capture.value()).first;
    if (!is_in_cockpit_view(frame, reference)) continue;
    const Image marked =
        mark_calibration_found(frame.materialize(), *result.layout, result.reference_pixels);
    return save_picture(marked, settings_dir, kCalibrationFoundPicture,
                        std::string("Wrote ") + kCalibrationFoundPicture);
  }
  say_error(std::string("Could not save ") + kCalibrationFoundPicture +
            ": no picture of the folder could be read again in the cockpit view");
  return false;
}

}  // namespace velodial

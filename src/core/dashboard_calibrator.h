#pragma once

// Finding the dashboard's sample points from pictures alone: no layout is
// known beforehand. The pictures are captures of the game window's inside
// (or normalized frames), in time order where they come from a recording.
//
// The game's 320 x 200 picture reaches the normalized frame through two
// nearest-neighbour scalings, so every game pixel is a block of uneven size;
// the calibrator reads each picture back at the block middles and works on
// game pixels. Over the cockpit pictures, a pixel that switches between one
// dark and one light colour is part of something that shows a value: LCD
// segments, bar cells, knob marks. Each is recognised by its shape and by
// how it changes: a digit is three horizontals and four corner verticals
// whose dark set is a numeral on every picture, a bar graph is a row of
// equal cells whose dark part grows from the left, the knob is nine marks of
// which exactly one is dark. Every point it settles on is then read back
// through the dashboard reader itself, with the reader's fixed rule.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dashboard_reader.h"
#include "core/geometry.h"
#include "core/image.h"

namespace velodial {

struct CalibrationOptions {
  // Which of the two four-digit numbers shows the engine speed, counted from
  // 1 in reading order (top to bottom, then left to right); the other one is
  // the fuel. Nothing: told from how the values change.
  std::optional<int> rpm_group;
  // The same for the two three-digit numbers: which one shows the road speed
  // (the other is the temperature).
  std::optional<int> speed_group;
};

// A reference pixel of the cockpit view found by the calibrator.
struct FoundReferencePixel {
  std::string label;
  Point at;  // in the normalized frame
  Rgb colour;
};

// What a problem of the calibration lacks, so that a caller can tell the
// driver which part of the drive to do again.
enum class CalibrationGap {
  invalid,
  pictures,         // no pictures at all
  changing_values,  // the numbers did not change enough to be found and named
  bar_graphs,       // a bar graph never moved
  boost_knob,       // the knob was not seen in all nine positions
  other_view,       // nothing tells the cockpit view from the other views
  misread,          // the found layout does not read every picture as it was seen
};

struct CalibrationResult {
  // Set only when every part of the dashboard was found and the found
  // layout reads every cockpit picture; then `reference_pixels` holds the
  // pixels of the cockpit-view test.
  std::optional<DashboardLayout> layout;
  std::vector<FoundReferencePixel> reference_pixels;
  // What was found and how sure it is, a line each.
  std::vector<std::string> found;
  // What the pictures cannot settle and how to get it, a line each; empty
  // when `layout` is set.
  std::vector<std::string> problems;
  // What each problem lacks, one for each line of `problems`.
  std::vector<CalibrationGap> gaps;
  // Whether the pictures showed a cockpit view with LCD digits: only then
  // were the bar graphs, the knob and the other views looked for, so only
  // then does a gap missing from `gaps` mean that part was seen.
  bool cockpit_view_found = false;
};

// A picture as the calibrator keeps it: the colour at the middle of each of
// the game's 320 x 200 pixels in the picture's normalized frame, and nothing
// else of the capture. The game's pictures have at most 256 colours, so each
// pixel is one byte into the picture's own palette (64 000 bytes and the
// palette); a picture of more colours keeps three bytes a pixel.
class GamePicture {
 public:
  // Cuts the black borders away as the frame cycle does and reads the frame
  // at the block middles.
  explicit GamePicture(const Image& capture);

  Rgb at(std::size_t i) const { return palette_.empty() ? colours_[i] : palette_[index_[i]]; }
  Rgb at(int x, int y) const;
  // The memory the picture holds.
  std::size_t bytes() const;

 private:
  std::vector<Rgb> palette_;
  std::vector<std::uint8_t> index_;  // into palette_, one per game pixel
  std::vector<Rgb> colours_;         // instead, when the palette would not do
};

// The pictures of one calibration, handed over one at a time in time order.
// Each is reduced to its GamePicture as it comes, so that the caller frees
// the capture at once: a drive holds about 65 KB a picture whatever the
// window's size, where its captures would hold 1 MB (640 x 400) to 9 MB
// (1920 x 1200) each. At most `max_pictures` are kept: beyond that an even
// subsample (every 2nd, 4th, ... picture) is kept instead, so that the
// pictures' memory stays below max_pictures x 65 KB, 130 MB with the
// default (max_pictures x 192 KB for pictures of more than 256 colours).
class CalibrationInput {
 public:
  // 100 s of a recording at 20 pictures a second.
  static constexpr std::size_t kMaxPictures = 2000;

  // `expected`: how many pictures will come, when known, so that the
  // subsample is chosen from the start and the others need not be decoded.
  explicit CalibrationInput(std::size_t expected = 0, std::size_t max_pictures = kMaxPictures);

  // Whether the next picture would be kept; when not, skip_picture() counts
  // it without its being read.
  bool wants_next() const { return seen_ % stride_ == 0; }
  void add_picture(const Image& capture);
  void skip_picture();

  // How many pictures were handed over and how many are kept.
  std::size_t pictures_seen() const { return seen_; }
  std::size_t pictures_kept() const { return pictures_.size(); }
  // Every how many-th picture is kept.
  std::size_t stride() const { return stride_; }
  // The memory the kept pictures hold.
  std::size_t bytes() const;

  // Calibrates from the pictures kept so far; more may be added afterwards.
  CalibrationResult calibrate(const CalibrationOptions& options = {}) const;

 private:
  std::size_t max_pictures_;
  std::size_t stride_ = 1;
  std::size_t seen_ = 0;
  std::vector<GamePicture> pictures_;
  std::vector<std::size_t> numbers_;  // each kept picture's place among those handed over
};

// Calibrates from the captures (any size; black borders are cut away as the
// frame cycle does). The captures are in time order.
CalibrationResult calibrate_dashboard(const std::vector<Image>& captures,
                                      const CalibrationOptions& options = {});

// The text of a "dash_reader.ini" for a layout of 17 digits, with section
// names that say what each digit shows.
std::string dash_reader_text(const DashboardLayout& layout);

// The entries of a `Cockpit detection` section, "label = x, y, r, g, b" a
// line each, each ending with `newline`.
std::string cockpit_detection_entries(const std::vector<FoundReferencePixel>& pixels,
                                      const std::string& newline = "\n");

}  // namespace velodial

namespace velodial {

// The text of a main settings file with its `Cockpit detection` section's
// entries replaced by `pixels`, written right below its header: every other
// byte is kept, comments and blank lines inside the section too. A file without the section gets it
// at its end. Lines are ended as the file ends its first line.
std::string with_cockpit_detection(const std::string& text,
                                   const std::vector<FoundReferencePixel>& pixels);

}  // namespace velodial

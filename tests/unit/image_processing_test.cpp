/*
 * Checks how a capture becomes a 1280 x 960 frame: black borders are found or a box is given, the
 * box is scaled by picking single source pixels, and reference pixels are then compared to
 * recognise the cockpit view. NormalizedFrame can be read one pixel at a time with pixel() or as a
 * whole with materialize(), and both must give the same colours. Plain helpers that visit each
 * pixel serve as the reference for the border search and the cut-out. Random captures come from
 * generators with fixed seeds, and the last part repeats the comparison for captures stored as
 * bgrx.
 */
#include "core/image_processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace velodial {
namespace {

// Not black by the luma rule, and with three different channel values, so a swap of channels would
// show in a comparison.
constexpr Rgb kGrey{90, 120, 150};

Image filled(int width, int height, Rgb colour) {
  Image image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.set_pixel(x, y, colour);
  return image;
}

// Right and bottom are exclusive, as in CropBox: {4, 3, 636, 397} fills columns 4 to 635 and rows
// 3 to 396, and the expected crop box has the same four numbers.
void fill_rect(Image& image, int left, int top, int right, int bottom, Rgb colour) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) image.set_pixel(x, y, colour);
}

// The cut-out as written out in full: the box's pixels, black outside the
// capture. The reference the lazily mapped frame must agree with.
Image naive_cut_out(const Image& capture, const CropBox& box) {
  // This comes before the size is used, since a box with swapped edges has no valid width or
  // height. The picture without pixels returned here becomes a black one when resize_image scales
  // it.
  if (box.empty()) return Image();
  // A new image starts out black, so box pixels that lie beyond the capture are simply not
  // written.
  Image out(box.width(), box.height());
  for (int y = 0; y < box.height(); ++y)
    for (int x = 0; x < box.width(); ++x)
      if (capture.contains(box.left + x, box.top + y))
        out.set_pixel(x, y, capture.pixel(box.left + x, box.top + y));
  return out;
}

// The bounding box of all non-black pixels, found by looking at every pixel.
CropBox naive_bounding_box(const Image& capture) {
  // The start values lie outside the picture on the opposite sides, so the first non-black pixel
  // replaces all four. If right is still -1 afterwards, no such pixel was found.
  int left = capture.width(), top = capture.height(), right = -1, bottom = -1;
  for (int y = 0; y < capture.height(); ++y)
    for (int x = 0; x < capture.width(); ++x)
      if (!is_black(capture.pixel(x, y))) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  // An entirely black capture keeps its full size instead of shrinking to an empty box; a capture
  // of 0 x 0 gives {0, 0, 0, 0} by the same path.
  if (right < 0) return {0, 0, capture.width(), capture.height()};
  // The loop records the last column and row that hold a picture pixel, while the box's right and
  // bottom are exclusive. A lone pixel at (5, 7) therefore gives {5, 7, 6, 8}.
  return {left, top, right + 1, bottom + 1};
}

std::string describe(Rgb p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// Compares two pictures and says where they first differ (a picture's bytes
// are too many to print).
::testing::AssertionResult same_picture(const Image& a, const Image& b) {
  if (a == b) return ::testing::AssertionSuccess();
  // Sizes are compared first because the loop below uses a's size to read from both pictures.
  if (a.width() != b.width() || a.height() != b.height()) {
    return ::testing::AssertionFailure() << "sizes " << a.width() << " x " << a.height() << " and "
                                         << b.width() << " x " << b.height();
  }
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        return ::testing::AssertionFailure()
               << "first difference at " << x << "," << y << ": " << describe(a.pixel(x, y))
               << " and " << describe(b.pixel(x, y));
      }
  return ::testing::AssertionSuccess();
}

// The frame as read pixel by pixel through pixel().
Image read_pixel_by_pixel(const NormalizedFrame& frame) {
  Image out(kFrameWidth, kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) out.set_pixel(x, y, frame.pixel(x, y));
  return out;
}

std::string describe(const CropBox& b) {
  return "(" + std::to_string(b.left) + ", " + std::to_string(b.top) + ", " +
         std::to_string(b.right) + ", " + std::to_string(b.bottom) + ")";
}

// --- The black test -------------------------------------------------------

TEST(BlackTest, FollowsTheRoundedLuma) {
  struct Case {
    Rgb pixel;
    bool black;
  };
  const Case cases[] = {
      {{0, 0, 0}, true},        {{0, 0, 4}, true},    {{0, 0, 5}, false}, {{0, 1, 0}, false},
      {{2, 0, 0}, false},       {{1, 0, 0}, true},    {{1, 0, 1}, true},  {{1, 0, 2}, false},
      {{255, 255, 255}, false}, {{0, 0, 255}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pixel.r) + "," + std::to_string(c.pixel.g) + "," +
                 std::to_string(c.pixel.b));
    EXPECT_EQ(is_black(c.pixel), c.black);
    // The border scan skips zero bytes in bulk: a lone pixel of this colour at
    // places inside and at the ends of those bulk chunks must still count.
    for (const int x : {0, 63, 64, 150, 199}) {
      Image capture(200, 50);
      capture.set_pixel(x, 20, c.pixel);
      // A pixel that counts as black leaves the capture entirely black, so the box is all of it.
      // Otherwise the box is that one pixel, for example {63, 20, 64, 21}.
      const CropBox expected = c.black ? CropBox{0, 0, 200, 50} : CropBox{x, 20, x + 1, 21};
      EXPECT_EQ(find_crop_box(capture), expected) << "at x " << x;
    }
  }
}

// --- Finding the box ------------------------------------------------------

TEST(CropBoxSearch, FindsTheBoundingBoxOfTheNonBlackPixels) {
  struct Rect {
    int left, top, right, bottom;
  };
  struct Case {
    const char* name;
    int width, height;
    std::vector<Rect> picture;  // non-black rectangles
    CropBox expected;
  };
  const Case cases[] = {
      {"letterboxed picture reaching both sides", 640, 480, {{0, 40, 640, 440}}, {0, 40, 640, 440}},
      {"two lone pixels", 640, 480, {{10, 5, 11, 6}, {20, 30, 21, 31}}, {10, 5, 21, 31}},
      {"entirely black", 800, 600, {}, {0, 0, 800, 600}},
      {"picture inset by a few pixels", 640, 400, {{4, 3, 636, 397}}, {4, 3, 636, 397}},
      {"pillarboxed picture", 1280, 800, {{107, 0, 1173, 800}}, {107, 0, 1173, 800}},
      {"single pixel in the top left corner", 300, 200, {{0, 0, 1, 1}}, {0, 0, 1, 1}},
      {"single pixel in the bottom right corner",
       300,
       200,
       {{299, 199, 300, 200}},
       {299, 199, 300, 200}},
      {"one row", 300, 200, {{5, 7, 6, 8}, {100, 7, 101, 8}}, {5, 7, 101, 8}},
      // The leftmost pixel is in neither the first nor the last row.
      {"leftmost pixel in a middle row",
       300,
       200,
       {{50, 10, 51, 11}, {3, 70, 4, 71}, {90, 99, 91, 100}},
       {3, 10, 91, 100}},
      // The first row's rightmost pixel lies beyond its first one.
      {"rightmost pixel in the first row",
       300,
       200,
       {{20, 10, 21, 11}, {250, 10, 251, 11}, {30, 60, 31, 61}},
       {20, 10, 251, 61}},
      // The last row's leftmost pixel lies before its last one.
      {"leftmost pixel in the last row",
       300,
       200,
       {{40, 10, 41, 11}, {2, 60, 3, 61}, {60, 60, 61, 61}},
       {2, 10, 61, 61}},
      {"black pixels inside the box stay in it",
       300,
       200,
       {{10, 10, 20, 20}, {280, 180, 290, 190}},
       {10, 10, 290, 190}},
      {"a width that is no multiple of the scan's chunk",
       1001,
       3,
       {{130, 1, 131, 2}, {1000, 1, 1001, 2}},
       {130, 1, 1001, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image capture(c.width, c.height);
    for (const Rect& r : c.picture) fill_rect(capture, r.left, r.top, r.right, r.bottom, kGrey);
    // Without a given box the search runs. The box is both returned and kept in the frame, and the
    // two must agree.
    const auto [frame, box] = crop_black_borders_with_coords(capture);
    EXPECT_EQ(box, c.expected) << describe(box);
    EXPECT_EQ(frame.box(), c.expected);
  }
}

TEST(CropBoxSearch, NearBlackNoiseCountsAsBorder) {
  // Borders that are black by the luma rule without being zero bytes.
  Image capture(500, 300);
  const Rgb noise[] = {{0, 0, 4}, {1, 0, 1}, {1, 0, 0}, {0, 0, 2}};
  // The factor 3 shifts the pattern from row to row, so the four noise colours vary along rows as
  // well as down columns.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 500; ++x) capture.set_pixel(x, y, noise[(x + 3 * y) % 4]);
  EXPECT_EQ(find_crop_box(capture), (CropBox{0, 0, 500, 300}));
  // The same noise now surrounds a picture. The box must fit the grey rectangle exactly, which
  // fails if even one noise pixel counts as picture.
  fill_rect(capture, 77, 33, 402, 251, kGrey);
  EXPECT_EQ(find_crop_box(capture), (CropBox{77, 33, 402, 251}));
}

TEST(CropBoxSearch, EmptyCaptureGivesAnEmptyBoxAndABlackFrame) {
  const Image capture;
  const auto [frame, box] = crop_black_borders_with_coords(capture);
  EXPECT_EQ(box, (CropBox{0, 0, 0, 0}));
  EXPECT_EQ(frame.pixel(640, 480), Rgb{});
  // The frame keeps its fixed size even without a source, so callers can read it as usual and get
  // black.
  EXPECT_TRUE(same_picture(frame.materialize(), Image(kFrameWidth, kFrameHeight)));
}

// --- Given boxes ----------------------------------------------------------

TEST(GivenBox, IsUsedUnchangedAndReadsBlackBeyondTheCapture) {
  const Image capture = filled(640, 480, kGrey);
  const CropBox box{0, 0, 700, 500};
  const auto [frame, used] = crop_black_borders_with_coords(capture, box);
  // A given box is not clipped to the capture: it keeps its 700 x 500 although the capture has
  // only 640 x 480. Clipping it would change the scale and move the picture within the frame.
  EXPECT_EQ(used, box);
  // Frame column x shows box column floor((2x + 1) 700 / 2560): column 1169
  // shows 639, the capture's last; 1170 shows 640, beyond it. Rows likewise:
  // 921 shows 479, 922 shows 480.
  const Image full = frame.materialize();
  for (const auto& [x, y, inside] : std::vector<std::tuple<int, int, bool>>{{0, 0, true},
                                                                            {1169, 921, true},
                                                                            {1170, 0, false},
                                                                            {0, 922, false},
                                                                            {1279, 959, false},
                                                                            {1169, 922, false}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const Rgb expected = inside ? kGrey : Rgb{};
    EXPECT_EQ(frame.pixel(x, y), expected);
    EXPECT_EQ(full.pixel(x, y), expected);
  }
}

// Negative edges shift the capture to the right and down within the frame. The corner pixel has
// its own colour and covers frame columns 280 to 289 and rows 160 to 169, so a start off by one
// pixel, or rounding towards zero on the negative side, would show.
TEST(GivenBox, MayStartLeftOfAndAboveTheCapture) {
  Image capture = filled(100, 100, kGrey);
  capture.set_pixel(0, 0, Rgb{1, 2, 3});
  // Box of 128 x 96 starting 28 columns left and 16 rows above: frame pixel
  // (x, y) shows box pixel (x / 10, y / 10), i.e. capture (x / 10 - 28, y / 10 - 16).
  const auto [frame, used] = crop_black_borders_with_coords(capture, CropBox{-28, -16, 100, 80});
  EXPECT_EQ(frame.pixel(279, 159), Rgb{});
  EXPECT_EQ(frame.pixel(280, 159), Rgb{});
  EXPECT_EQ(frame.pixel(279, 160), Rgb{});
  EXPECT_EQ(frame.pixel(280, 160), (Rgb{1, 2, 3}));
  EXPECT_EQ(frame.pixel(289, 169), (Rgb{1, 2, 3}));
  EXPECT_EQ(frame.pixel(290, 170), kGrey);
}

TEST(GivenBox, EmptyBoxReadsBlack) {
  const Image capture = filled(64, 48, kGrey);
  // The three boxes have no width, no height, and both edges swapped. Each must read black
  // although the capture around them is grey.
  for (const CropBox box :
       {CropBox{10, 10, 10, 20}, CropBox{10, 10, 20, 10}, CropBox{20, 20, 10, 10}}) {
    const NormalizedFrame frame(capture, box);
    EXPECT_EQ(frame.pixel(0, 0), Rgb{});
    EXPECT_TRUE(same_picture(frame.materialize(), Image(kFrameWidth, kFrameHeight)));
  }
}

TEST(NormalizedFrame, ReadsOutsideTheFrameAsBlack) {
  const Image capture = filled(kFrameWidth, kFrameHeight, kGrey);
  const NormalizedFrame frame(capture);
  EXPECT_EQ(frame.pixel(0, 0), kGrey);
  EXPECT_EQ(frame.pixel(1279, 959), kGrey);
  // One position just past each of the four edges. The capture is grey up to its border, so a read
  // clamped to the nearest pixel would return grey and fail.
  for (const auto& [x, y] : {std::pair{-1, 0}, {0, -1}, {1280, 0}, {0, 960}}) {
    EXPECT_EQ(frame.pixel(x, y), Rgb{}) << x << "," << y;
  }
}

// --- Scaling --------------------------------------------------------------

Image random_image(std::mt19937& rng, int width, int height) {
  Image image(width, height);
  // The distribution works on int because the standard does not allow it for byte types; the
  // values stay within 0 to 255, so the cast below loses nothing.
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t i = 0; i < image.size_bytes(); ++i)
    image.data()[i] = static_cast<std::uint8_t>(byte(rng));
  return image;
}

// Result column x reads source column floor((2x + 1) * 640 / 2560), which equals x / 2 in integer
// division: columns 2 and 3 give floor(1.25) and floor(1.75), both 1.
TEST(ResizeImage, DoublingCopiesEveryPixelTwiceEachWay) {
  std::mt19937 rng(7);
  const Image source = random_image(rng, 640, 480);
  const Image result = resize_image(source, 1280, 960);
  ASSERT_EQ(result.width(), 1280);
  ASSERT_EQ(result.height(), 960);
  for (int y = 0; y < 960; ++y)
    for (int x = 0; x < 1280; ++x)
      ASSERT_EQ(result.pixel(x, y), source.pixel(x / 2, y / 2)) << x << "," << y;
}

TEST(ResizeImage, SameSizeIsIdentical) {
  std::mt19937 rng(8);
  const Image source = random_image(rng, 1280, 960);
  EXPECT_TRUE(same_picture(resize_image(source, 1280, 960), source));
  // The full-frame constructor reads such a frame as it is.
  const NormalizedFrame frame(source);
  EXPECT_TRUE(same_picture(frame.materialize(), source));
}

// Source column is floor((2x + 1) * from / (2 * to)). From 5 to 2 this gives floor(5 / 4) = 1 and
// floor(15 / 4) = 3. A centre that falls exactly between two source pixels takes the higher one:
// from 2 to 3, result column 1 gives 6 / 6 = 1.
TEST(ResizeImage, PicksTheSourcePixelUnderEachResultPixelCentre) {
  struct Case {
    int from, to;
    std::vector<int> sources;  // source column of each result column
  };
  const Case cases[] = {
      {3, 2, {0, 2}},       {5, 2, {1, 3}}, {2, 3, {0, 1, 1}},    {4, 3, {0, 2, 3}},
      {1, 4, {0, 0, 0, 0}}, {7, 1, {3}},    {6, 4, {0, 2, 3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    // Columns and rows both: a source whose pixel tells its own position.
    Image source(c.from, c.from);
    for (int y = 0; y < c.from; ++y)
      for (int x = 0; x < c.from; ++x)
        source.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
    const Image result = resize_image(source, c.to, c.to);
    for (int y = 0; y < c.to; ++y)
      for (int x = 0; x < c.to; ++x) {
        const Rgb p = result.pixel(x, y);
        EXPECT_EQ(p.r, c.sources[static_cast<std::size_t>(x)]);
        EXPECT_EQ(p.g, c.sources[static_cast<std::size_t>(y)]);
      }
  }
}

// The requested size decides the result: an empty source still gives 4 x 3 black pixels, while a
// requested width of 0 gives an empty picture.
TEST(ResizeImage, EmptySourceGivesABlackPicture) {
  EXPECT_TRUE(same_picture(resize_image(Image(), 4, 3), Image(4, 3)));
  EXPECT_TRUE(resize_image(filled(4, 3, kGrey), 0, 3).empty());
}

// Position products exceed 32 bits for wide pictures.
std::uint32_t column_code(int x) { return static_cast<std::uint32_t>(x); }
// Spreads a position over the three channels, lowest byte in red, so columns below 2^24 get
// distinct colours. Column 1999218 becomes (114, 129, 30), as 30 * 65536 + 129 * 256 + 114.
Rgb colour_of(std::uint32_t code) {
  return {static_cast<std::uint8_t>(code & 0xff), static_cast<std::uint8_t>((code >> 8) & 0xff),
          static_cast<std::uint8_t>(code >> 16)};
}

// For the last column the product is 79999 * 40000 = 3199960000, above the signed 32-bit limit of
// 2147483647. With equal widths each column must map to itself, so a wrapped product shows as a
// wrong colour.
TEST(ResizeImage, WidePicturesDoNotOverflow) {
  constexpr int width = 40000;
  Image source(width, 1);
  for (int x = 0; x < width; ++x) source.set_pixel(x, 0, colour_of(column_code(x)));
  EXPECT_TRUE(same_picture(resize_image(source, width, 1), source));
}

TEST(NormalizedFrame, WideBoxesDoNotOverflow) {
  // At the right edge 2559 * 2000000 = 5118000000 exceeds even an unsigned 32-bit number. Both
  // pixel() and materialize() are checked, and as the box has a single row, the frame rows all
  // read row 0.
  constexpr int width = 2000000;
  Image capture(width, 1);
  for (int x = 0; x < width; ++x) capture.set_pixel(x, 0, colour_of(column_code(x)));
  const NormalizedFrame frame(capture, CropBox{0, 0, width, 1});
  // floor(2559 * 2000000 / 2560) = 1999218; floor(1 * 2000000 / 2560) = 781.
  EXPECT_EQ(frame.pixel(1279, 500), colour_of(1999218));
  EXPECT_EQ(frame.pixel(0, 0), colour_of(781));
  const Image full = frame.materialize();
  EXPECT_EQ(full.pixel(1279, 959), colour_of(1999218));
  EXPECT_EQ(full.pixel(0, 959), colour_of(781));
}

// --- The lazy frame against the full picture ------------------------------

// A capture as the emulator makes it: black borders of random widths (some
// zero) around a picture with its own black and near-black pixels.
Image random_capture(std::mt19937& rng, int width, int height) {
  Image capture = random_image(rng, width, height);
  // Each border takes at most a third of the size, so two opposite borders can never cover the
  // whole picture.
  std::uniform_int_distribution<int> border_x(0, width / 3), border_y(0, height / 3);
  const int left = border_x(rng), right = border_x(rng), top = border_y(rng),
            bottom = border_y(rng);
  const Rgb near_black[] = {{0, 0, 0}, {0, 0, 4}, {1, 0, 1}};
  std::uniform_int_distribution<int> pick(0, 9);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool border = x < left || x >= width - right || y < top || y >= height - bottom;
      const int p = pick(rng);
      if (border) {
        // Picks 0 to 7 and 9 give pure black and pick 8 gives {1, 0, 1}, so about one border pixel
        // in ten is non-zero yet still counts as border.
        capture.set_pixel(x, y, p < 8 ? Rgb{} : near_black[p % 3]);
      } else if (p == 0) {
        capture.set_pixel(x, y, near_black[static_cast<std::size_t>(x % 3)]);
      }
    }
  return capture;
}

// Each round compares the frame with a reference made the long way: cut the box out in full, then
// scale it. The seed fixes the generator's numbers, but the standard leaves the distributions'
// algorithm to the library, so a round number names the same capture only with the same standard
// library.
TEST(NormalizedFrame, AgreesPixelForPixelWithTheScaledCutOut) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 40; ++round) {
    // Mostly small captures (fast), some larger than the frame (downscaling).
    const bool large = round % 8 == 7;
    std::uniform_int_distribution<int> w(1, large ? 2000 : 300), h(1, large ? 1300 : 240);
    const int width = w(rng), height = h(rng);
    const Image capture = random_capture(rng, width, height);

    std::optional<CropBox> given;
    // Every third round, starting with round 0, leaves the box to the search; the others supply
    // one.
    if (round % 3 != 0) {
      // Boxes anywhere around the capture, partly or wholly outside it, and
      // now and then empty.
      std::uniform_int_distribution<int> lx(-width / 2 - 5, width + 5),
          ly(-height / 2 - 5, height + 5);
      // In rounds ending in 4 the width may come out as 0 or negative, which makes the box empty.
      // The height is at least 1 in any round.
      std::uniform_int_distribution<int> bw(round % 10 == 4 ? -3 : 1, width + 40),
          bh(1, height + 40);
      const int left = lx(rng), top = ly(rng);
      given = CropBox{left, top, left + bw(rng), top + bh(rng)};
    }
    const auto [frame, box] = crop_black_borders_with_coords(capture, given);
    SCOPED_TRACE("round " + std::to_string(round) + ": capture " + std::to_string(width) + " x " +
                 std::to_string(height) + ", box " + describe(box));
    // A given box must come back unchanged, even when empty or wholly outside the capture; a
    // searched one must match the plain scan.
    EXPECT_EQ(box, given ? *given : naive_bounding_box(capture));

    const Image reference = resize_image(naive_cut_out(capture, box), kFrameWidth, kFrameHeight);
    ASSERT_TRUE(same_picture(frame.materialize(), reference));
    ASSERT_TRUE(same_picture(read_pixel_by_pixel(frame), reference));
  }
}

// --- The cockpit-view test ------------------------------------------------

TEST(CockpitView, ComparesEachReferencePixelWithinTheTolerance) {
  struct Case {
    const char* name;
    Rgb frame_pixel;
    std::vector<int> reference;
    int tolerance;
    bool close;
  };
  const Case cases[] = {
      {"every channel off by 3", {203, 7, 13}, {200, 10, 10}, 3, true},
      {"red off by 4", {204, 10, 10}, {200, 10, 10}, 3, false},
      {"blue off by 4 below", {200, 10, 6}, {200, 10, 10}, 3, false},
      {"exact, tolerance 0", {200, 10, 10}, {200, 10, 10}, 0, true},
      {"off by 1, tolerance 0", {200, 10, 11}, {200, 10, 10}, 0, false},
      {"two colour integers compare red and green only", {200, 10, 99}, {200, 10}, 3, true},
      {"two colour integers, green off", {200, 14, 10}, {200, 10}, 3, false},
      {"no colour integers is always close", {1, 2, 3}, {}, 3, true},
      {"a fourth integer has nothing to compare with", {200, 10, 10}, {200, 10, 10, 999}, 3, true},
      {"far out-of-range expectation", {0, 0, 0}, {-2147483647, 0, 0}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(kFrameWidth, kFrameHeight);
    image.set_pixel(321, 654, c.frame_pixel);
    // The image has exactly the frame's size, so frame and image coordinates are the same and the
    // point (321, 654) reads the pixel set above.
    const NormalizedFrame frame(image);
    EXPECT_EQ(is_in_cockpit_view(frame, {{Point{321, 654}, c.reference}}, c.tolerance), c.close);
  }
}

TEST(CockpitView, NeedsEveryReferencePixelClose) {
  Image image = filled(kFrameWidth, kFrameHeight, kGrey);
  image.set_pixel(10, 10, Rgb{200, 10, 10});
  const NormalizedFrame frame(image);
  const std::vector<int> grey{kGrey.r, kGrey.g, kGrey.b};
  // With no reference pixels nothing can fail, so the frame counts as the cockpit view.
  EXPECT_TRUE(is_in_cockpit_view(frame, {}));
  EXPECT_TRUE(is_in_cockpit_view(frame, {{{10, 10}, {200, 10, 10}}, {{500, 500}, grey}}));
  EXPECT_FALSE(is_in_cockpit_view(frame, {{{10, 10}, {200, 10, 10}}, {{500, 500}, {0, 0, 0}}}));
  EXPECT_FALSE(is_in_cockpit_view(frame, {{{10, 10}, grey}, {{500, 500}, grey}}));
  // Outside the frame nothing matches, not even black.
  EXPECT_FALSE(is_in_cockpit_view(frame, {{{1280, 10}, {0, 0, 0}}}));
  // A point outside the frame fails before colours matter: the same empty colour list would be
  // close at a point inside.
  EXPECT_FALSE(is_in_cockpit_view(frame, {{{10, -1}, {}}}));
}

TEST(CockpitView, ReadsThroughTheCaptureBox) {
  // Frame (400, 300) of a 640 x 480 picture inside black borders is capture
  // pixel (20 + 200, 30 + 150).
  Image capture(700, 560);
  fill_rect(capture, 20, 30, 660, 510, kGrey);
  capture.set_pixel(220, 180, Rgb{200, 10, 10});
  const auto [frame, box] = crop_black_borders_with_coords(capture);
  ASSERT_EQ(box, (CropBox{20, 30, 660, 510}));
  // The scale is 2, so frame columns 400 and 401 both show box column 200, which is capture column
  // 220. Column 402 shows the grey pixel next to it.
  EXPECT_TRUE(
      is_in_cockpit_view(frame, {{{400, 300}, {200, 10, 10}}, {{401, 301}, {200, 10, 10}}}));
  EXPECT_FALSE(is_in_cockpit_view(frame, {{{402, 300}, {200, 10, 10}}}));
}

}  // namespace
}  // namespace velodial

namespace velodial {
namespace {

// A capture as the window system hands it over: blue, green, red and a
// fourth byte holding anything. A picture with black borders of random
// widths, near-black noise in the borders (which must stay border) and
// colours right at the edge of black inside.
Image random_native_capture(std::mt19937& random) {
  std::uniform_int_distribution<int> side(1, 300);
  std::uniform_int_distribution<int> byte(0, 255);
  const int width = side(random);
  const int height = side(random);
  Image capture(width, height, PixelFormat::bgrx);
  std::uniform_int_distribution<int> across(0, width);
  // The upper limits are inclusive, so an edge may lie at the very end of the picture. Two equal
  // edges leave no inside at all, which makes the capture entirely black.
  std::uniform_int_distribution<int> down(0, height);
  int left = across(random), right = across(random), top = down(random), bottom = down(random);
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const Rgb edge_colours[] = {{0, 0, 4}, {0, 0, 5}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= left && x < right && y >= top && y < bottom;
      Rgb colour{};
      const int pick = byte(random);
      // Inside, picks below 200 take a random colour, and picks from 200 to 255 leave the pixel
      // black, so the picture has black holes that the box search must keep in the box.
      if (inside && pick < 200) {
        colour = {static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                  static_cast<std::uint8_t>(byte(random))};
      } else if (pick < 20) {
        colour = edge_colours[static_cast<std::size_t>(pick) % std::size(edge_colours)];
        if (!inside && !is_black(colour)) colour = {};
      }
      capture.set_pixel(x, y, colour);
      // The fourth byte gets random values so that code treating it as colour gives a wrong box or
      // a wrong comparison with the rgb copy.
      capture.row(y)[4 * x + 3] = static_cast<std::uint8_t>(byte(random));
    }
  }
  return capture;
}

TEST(NativeLayout, ReadsTheSameFrameAsTheRgbConversion) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 30; ++round) {
    const Image native = random_native_capture(random);
    const Image rgb = to_rgb(native);
    ASSERT_EQ(rgb.format(), PixelFormat::rgb);
    // The two pictures store their pixels differently, so equality has to compare colours, not raw
    // bytes, and must ignore the fourth byte.
    ASSERT_EQ(native, rgb) << "round " << round;

    const CropBox box = find_crop_box(native);
    ASSERT_EQ(box, find_crop_box(rgb)) << "round " << round;
    ASSERT_EQ(box, naive_bounding_box(rgb)) << "round " << round;

    // The frame of the automatic box, and of a locked box reaching beyond
    // the capture, read in place and from the conversion.
    const CropBox locked{-3, 2, native.width() + 5, native.height() + 1};
    for (const std::optional<CropBox>& given : {std::optional<CropBox>{}, std::optional{locked}}) {
      const auto [native_frame, native_box] = crop_black_borders_with_coords(native, given);
      const auto [rgb_frame, rgb_box] = crop_black_borders_with_coords(rgb, given);
      ASSERT_EQ(native_box, rgb_box);
      const Image whole = rgb_frame.materialize();
      // Whole frames are compared first; the 50 random positions below then check that single
      // reads from the bgrx capture match the picture made from the rgb copy.
      ASSERT_EQ(native_frame.materialize(), whole) << "round " << round;
      for (int i = 0; i < 50; ++i) {
        const int x = static_cast<int>(random() % kFrameWidth);
        const int y = static_cast<int>(random() % kFrameHeight);
        ASSERT_EQ(native_frame.pixel(x, y), whole.pixel(x, y)) << "round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace velodial

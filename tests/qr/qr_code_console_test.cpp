/*
 * Checks QR codes drawn as console text by reading them back. Each text goes through
 * qr_code_console_lines, the lines are split into cells and painted as a grayscale picture, and
 * zbarimg must return the same bytes from the saved PNG. A second test looks at the cells alone:
 * line widths, the light border and the top-left finder pattern. Both run over the same table of
 * texts, and a last test covers texts too long for a code.
 */
#include "app/qr/qr_code_console.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "scratch_dir.h"

namespace velodial {
namespace {

constexpr int kPixelsPerModule = 4;

// The lines' characters, each one of the four the code is drawn with.
enum class Cell { both, top, bottom, none, other };

// Works on bytes: a block character takes three in UTF-8, a space one. Each turn removes at least
// one byte, so the loop also ends on malformed text.
std::vector<Cell> cells(std::string_view line) {
  std::vector<Cell> out;
  while (!line.empty()) {
    if (line.front() == ' ') {
      out.push_back(Cell::none);
      line.remove_prefix(1);
    } else if (line.substr(0, 3) == "\u2588") {
      out.push_back(Cell::both);
      line.remove_prefix(3);
    } else if (line.substr(0, 3) == "\u2580") {
      out.push_back(Cell::top);
      line.remove_prefix(3);
    } else if (line.substr(0, 3) == "\u2584") {
      out.push_back(Cell::bottom);
      line.remove_prefix(3);
    } else {
      // Just one byte is dropped, so an unknown three-byte character counts as three cells and
      // upsets the width check too.
      out.push_back(Cell::other);
      line.remove_prefix(1);
    }
  }
  return out;
}

// The lines as a console with light text on a dark background shows them:
// a block's half light, the rest dark.
QImage console_picture(const std::vector<std::string>& lines) {
  // Counted in cells, since a block character is three bytes long; the first line sets the width
  // for the whole picture.
  const int columns = lines.empty() ? 0 : static_cast<int>(cells(lines.front()).size());
  // A line holds two rows of modules, so 29 columns and 15 lines give 116 by 120 pixels.
  QImage picture(columns * kPixelsPerModule, static_cast<int>(lines.size()) * 2 * kPixelsPerModule,
                 QImage::Format_Grayscale8);
  // QImage leaves new pixels uninitialised, and the loops below paint only the light ones.
  picture.fill(0);
  for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
    const std::vector<Cell> line = cells(lines[static_cast<std::size_t>(row)]);
    for (int column = 0; column < static_cast<int>(line.size()); ++column) {
      const Cell cell = line[static_cast<std::size_t>(column)];
      const bool top = cell == Cell::both || cell == Cell::top;
      const bool bottom = cell == Cell::both || cell == Cell::bottom;
      for (int y = 0; y < 2 * kPixelsPerModule; ++y) {
        // Pixel rows 0 to 3 show the upper module, rows 4 to 7 the lower one.
        if (!(y < kPixelsPerModule ? top : bottom)) continue;
        for (int x = 0; x < kPixelsPerModule; ++x) {
          picture.setPixel(column * kPixelsPerModule + x, row * 2 * kPixelsPerModule + y,
                           qRgb(255, 255, 255));
        }
      }
    }
  }
  return picture;
}

// What zbarimg reads in the picture: the data of each code it finds, as
// bytes, one code a line; its exit status says whether it found any.
test::ProcessResult decode(const QImage& picture, const std::string& name) {
  // Has to outlive the run below, which reads the picture from this directory.
  const test::ScratchDir dir("qr");
  const std::filesystem::path png = dir.path() / (name + ".png");
  EXPECT_TRUE(picture.save(QString::fromStdString(png.string()), "PNG"));
  return test::run_process("/usr/bin/zbarimg", {"--quiet", "--raw", "-Sbinary", png.string()},
                           dir.path());
}

struct Case {
  // Becomes part of the test's name and of the picture's file name, so it keeps to letters, digits
  // and underscores.
  const char* name;
  std::string text;
};

// The NUL is added as a string of length 1 because a literal would end there. 2331 bytes is the
// most that the largest symbol, version 40, holds at level M in byte mode.
const std::vector<Case> kCases = {
    {"loopback_with_port", "http://127.0.0.1:8080/"},
    {"lan_address", "http://192.168.1.23:30080/"},
    {"host_name_uppercase", "HTTP://ICR2-PC.LOCAL:8080/DASH"},
    {"ipv6_in_brackets", "http://[fe80::1ff:fe23:4567:890a]:8080/"},
    {"ipv6_long_with_query",
     "http://[2001:db8:85a3::8a2e:370:7334]:65535/dash?view=full&units=metric"},
    {"long_path", "http://192.168.178.101:8080/" + std::string(300, 'a') +
                      "/cockpit?token=" + std::string(40, '7')},
    {"utf8_and_bytes", std::string("http://rennstall.example/f\xc3\xbc"
                                   "hrer") +
                           std::string(1, '\0') + "\x01\xff"},
    {"largest_at_level_m", std::string(2331, 'x')},
};

// GoogleTest finds this by argument type and prints the short name in place of the raw parameter.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class QrCodeConsole : public ::testing::TestWithParam<Case> {};

TEST_P(QrCodeConsole, AConsoleShowingTheLinesShowsACodeThatDecodesToTheText) {
  const std::vector<std::string> lines = qr_code_console_lines(GetParam().text);
  ASSERT_FALSE(lines.empty());
  const test::ProcessResult read = decode(console_picture(lines), GetParam().name);
  ASSERT_EQ(read.exit_status, 0) << read.err;
  // The single newline also rules out a second code found in the picture, which would add a line.
  EXPECT_EQ(read.out, GetParam().text + "\n");
}

TEST_P(QrCodeConsole, LinesAreEvenlyWideAndFramedByALightQuietZone) {
  const std::vector<std::string> lines = qr_code_console_lines(GetParam().text);
  ASSERT_FALSE(lines.empty());
  const std::size_t width = cells(lines.front()).size();
  // A symbol of version v is 17 + 4v modules a side, plus the quiet zone.
  ASSERT_GE(width, 21u + 2 * kQrQuietModules);
  // Version 1 leaves 21 - 17 = 4, version 2 leaves 8. The check before it keeps this unsigned
  // subtraction from wrapping.
  ASSERT_EQ((width - 2 * kQrQuietModules - 17) % 4, 0u) << width;
  // The width is odd, so the last line has a spare lower half: 29 rows of modules need 15 lines.
  // The border check below wants that half light as well.
  EXPECT_EQ(lines.size(), (width + 1) / 2);

  const auto all_light = [](const std::vector<Cell>& line, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (line[i] != Cell::both) return false;
    }
    return true;
  };
  const std::size_t quiet_lines = kQrQuietModules / 2;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    const std::vector<Cell> line = cells(lines[row]);
    // Fatal, because all_light indexes up to `width` without a bounds check.
    ASSERT_EQ(line.size(), width) << "line " << row;
    EXPECT_TRUE(all_light(line, 0, kQrQuietModules)) << "line " << row << ": " << lines[row];
    EXPECT_TRUE(all_light(line, width - kQrQuietModules, width))
        << "line " << row << ": " << lines[row];
    if (row < quiet_lines || row >= lines.size() - quiet_lines) {
      EXPECT_TRUE(all_light(line, 0, width)) << "line " << row << ": " << lines[row];
    }
    for (const Cell cell : line) EXPECT_NE(cell, Cell::other) << "line " << row;
  }
  // Dark modules are the blanks: the top-left finder pattern's outer ring
  // is dark, its inside light, so its top edge and the row below it read
  // blank, then lower halves, then blank.
  const std::vector<Cell> finder_top = cells(lines[quiet_lines]);
  const std::vector<Cell> expected = {Cell::none,   Cell::bottom, Cell::bottom, Cell::bottom,
                                      Cell::bottom, Cell::bottom, Cell::none};
  EXPECT_EQ(std::vector<Cell>(finder_top.begin() + kQrQuietModules,
                              finder_top.begin() + kQrQuietModules + 7),
            expected)
      << lines[quiet_lines];
}

INSTANTIATE_TEST_SUITE_P(Texts, QrCodeConsole, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QrCodeConsoleLimits, TextsNoCodeCanHoldGiveNoLines) {
  // One byte more than the largest text in kCases, so the two tests pin the limit from both sides.
  EXPECT_TRUE(qr_code_console_lines(std::string(2332, 'x')).empty());
  EXPECT_TRUE(qr_code_console_lines(std::string(100000, 'x')).empty());
}

}  // namespace
}  // namespace velodial

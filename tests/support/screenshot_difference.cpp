/*
 * Compares a saved screenshot pixel by pixel with the frame expected from the client picture: its
 * black borders cropped and the layout's probe points painted red. The result is empty when they
 * match, and otherwise tells what differs.
 */
#include "screenshot_difference.h"

#include <QImage>
#include <QString>

#include "core/image_processing.h"

namespace velodial::test {

std::string screenshot_difference(const std::filesystem::path& path, const Image& client_picture,
                                  const DashboardLayout& layout) {
  // UTF-16 is what Qt keeps and what Windows names files in.
  QImage shot(QString::fromStdU16String(path.u16string()));
  if (shot.isNull()) return path.string() + " is not a picture";
  shot = shot.convertToFormat(QImage::Format_RGB888);
  // Checked before the loops, whose fixed bounds would otherwise read past a smaller picture.
  if (shot.width() != 1280 || shot.height() != 960) {
    return "the picture is " + std::to_string(shot.width()) + " x " +
           std::to_string(shot.height()) + ", not 1280 x 960";
  }
  Image expected = crop_black_borders_with_coords(client_picture).first.materialize();
  const Rgb red{255, 0, 0};
  for (const DigitProbe& probe : layout.digit_probes) {
    for (const auto& [segment, at] : probe) expected.set_pixel(at.x, at.y, red);
  }
  const auto text = [](Rgb c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
  };
  long wrong = 0;
  std::string first_wrong;
  for (int y = 0; y < 960; ++y) {
    const uchar* line = shot.constScanLine(y);
    for (int x = 0; x < 1280; ++x) {
      const Rgb want = expected.pixel(x, y);
      // RGB888 holds three bytes per pixel, so the pixel at x = 2 takes bytes 6 to 8 of its row.
      const Rgb got{line[3 * x], line[3 * x + 1], line[3 * x + 2]};
      if (got == want) continue;
      // True for the first mismatch alone, row by row from the top; later ones are only counted.
      if (wrong++ == 0) {
        first_wrong = "first at (" + std::to_string(x) + ", " + std::to_string(y) +
                      "): " + text(got) + " instead of " + text(want);
      }
    }
  }
  if (wrong == 0) return {};
  return std::to_string(wrong) +
         " pixels differ from the game's normalized frame with the sample points in red, " +
         first_wrong;
}

}  // namespace velodial::test

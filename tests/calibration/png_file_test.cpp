// The calibration pictures are never lost: written on a real file system
// that is full or read-only, the earlier picture stays as it was, no
// temporary file is left, and the reason names what went wrong.

#include "app/png_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QImage>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "scratch_dir.h"
#include "small_disk.h"

namespace velodial {
namespace {

namespace fs = std::filesystem;

using test::file_bytes;
using test::SmallDisk;

// Returned as a set because directory iteration has no fixed order. Comparing the whole set also
// catches a stray file under whatever name, though not files inside subdirectories.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Noise does not compress: a PNG about as large as the raw pixels.
Image noise(int width, int height, unsigned seed) {
  Image image(width, height);
  // The same seed gives the same bytes on each run, and callers pass different seeds so that an
  // overwritten picture would differ from the earlier one.
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < image.size_bytes(); ++i) {
    image.data()[i] = static_cast<std::uint8_t>(random());
  }
  return image;
}

TEST_F(SmallDisk, SavesAPictureThatReadsBackPixelForPixel) {
  const Image picture = noise(320, 200, 1);
  const Result<> saved = save_png(picture, disk_ / "screenshot.png");
  ASSERT_TRUE(saved) << saved.why();
  const QImage read(QString::fromStdString((disk_ / "screenshot.png").string()));
  ASSERT_FALSE(read.isNull());
  EXPECT_EQ(from_qimage(read), picture);
  EXPECT_EQ(names_in(disk_), std::set<std::string>{"screenshot.png"});
}

TEST_F(SmallDisk, AFullDiskKeepsTheEarlierPictureAndLeavesNoTemporaryFile) {
  struct Case {
    const char* what;
    int width;
    int height;
    bool fill_first;
  };
  // The disk holds 1 MiB. At three bytes a pixel, 1280 x 960 noise needs about 3.7 MB and
  // overflows it unaided, while 64 x 48 needs about 9 KB and fails only once the filler has taken
  // the rest.
  const Case cases[] = {
      {"a picture larger than the free space", 1280, 960, false},
      {"a small picture on a disk already full", 64, 48, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = disk_ / "screenshot.png";
    const Result<> first = save_png(noise(32, 24, 2), path);
    ASSERT_TRUE(first) << first.why();
    const std::string before = file_bytes(path);
    // Filling has to wait until the first picture is saved and its bytes are read, or there would
    // be no earlier picture to keep.
    if (c.fill_first) fill();

    const Result<> second = save_png(noise(c.width, c.height, 3), path);
    ASSERT_FALSE(second);
    EXPECT_NE(second.why().find("No space left on device"), std::string::npos) << second.why();
    EXPECT_EQ(file_bytes(path), before);
    std::set<std::string> expected = {"screenshot.png"};
    if (c.fill_first) expected.insert("filler");
    EXPECT_EQ(names_in(disk_), expected);
    // Frees the space for the next case's first save. Where no filler was made, remove just
    // returns false.
    fs::remove(disk_ / "filler");
  }
}

TEST_F(SmallDisk, AReadOnlyDirectoryIsNamedAndTheEarlierPictureStays) {
  const fs::path path = disk_ / "screenshot.png";
  const Result<> first = save_png(noise(32, 24, 4), path);
  ASSERT_TRUE(first) << first.why();
  const std::string before = file_bytes(path);
  // MS_REMOUNT changes the flags of the tmpfs already mounted, so the picture saved above stays on
  // it and can still be read.
  ASSERT_EQ(::mount("tmpfs", disk_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0)
      << std::strerror(errno);

  const Result<> second = save_png(noise(32, 24, 5), path);
  ASSERT_FALSE(second);
  EXPECT_NE(second.why().find("directory " + disk_.string()), std::string::npos) << second.why();
  EXPECT_EQ(file_bytes(path), before);
  EXPECT_EQ(names_in(disk_), std::set<std::string>{"screenshot.png"});
}

}  // namespace
}  // namespace velodial

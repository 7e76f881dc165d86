// The overlay keeps only the visible part of the cockpit picture: whatever
// part of the picture is asked for, it must give back the picture's own
// pixels, the see-through ones included.

#include "app/overlay/cockpit_picture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <random>
#include <string>

namespace velodial {
namespace {

// A picture of random pixels, half of them partly transparent, inside
// `visible`; fully transparent outside it.
QImage random_picture(QSize size, QRect visible, std::mt19937& random) {
  QImage picture(size, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int y = visible.top(); y <= visible.bottom(); ++y) {
    for (int x = visible.left(); x <= visible.right(); ++x) {
      const int alpha = byte(random) < 128 ? 255 : byte(random);
      picture.setPixel(x, y, qRgba(byte(random), byte(random), byte(random), alpha));
    }
  }
  return picture;
}

TEST(CockpitPicture, KeepsOnlyTheVisiblePartAndGivesBackEveryPixel) {
  struct Case {
    const char* name;
    QSize size;
    QRect visible;
  };
  const Case cases[] = {
      {"all visible", {40, 30}, {0, 0, 40, 30}},
      {"windscreen see-through", {40, 30}, {0, 14, 40, 16}},
      {"margins all round", {40, 30}, {3, 5, 30, 20}},
      {"one pixel", {40, 30}, {39, 29, 1, 1}},
      {"one row", {1, 30}, {0, 7, 1, 1}},
      {"nothing visible", {40, 30}, {}},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage source = random_picture(c.size, c.visible, random);
    // The corners of the visible part are the ones that set its bounds.
    if (!c.visible.isEmpty()) {
      for (const QPoint corner : {c.visible.topLeft(), c.visible.bottomRight()}) {
        source.setPixel(corner, qRgba(1, 2, 3, 1));
      }
    }
    const QImage expected = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const CockpitPicture picture(source);
    EXPECT_EQ(picture.size(), c.size);
    EXPECT_EQ(picture.kept(), c.visible);
    EXPECT_EQ(picture.whole(), expected);

    // Random areas, copied into a larger target at an offset: the pixels
    // around the copy are left alone.
    for (int i = 0; i < 50; ++i) {
      std::uniform_int_distribution<int> x(0, c.size.width() - 1);
      std::uniform_int_distribution<int> y(0, c.size.height() - 1);
      const QRect area =
          QRect(QPoint(x(random), y(random)), QPoint(x(random), y(random))).normalized();
      QImage target(area.size() + QSize(4, 4), QImage::Format_ARGB32_Premultiplied);
      target.fill(Qt::magenta);
      picture.copy_to(area, target, QPoint(2, 2));
      QImage want(target.size(), QImage::Format_ARGB32_Premultiplied);
      want.fill(Qt::magenta);
      for (int row = 0; row < area.height(); ++row) {
        for (int col = 0; col < area.width(); ++col) {
          want.setPixel(col + 2, row + 2, expected.pixel(area.left() + col, area.top() + row));
        }
      }
      ASSERT_EQ(target, want) << "area " << area.x() << "," << area.y() << " " << area.width()
                              << "x" << area.height();
    }
  }
}

TEST(CockpitPicture, AnEmptyPictureIsNull) {
  const CockpitPicture empty{QImage()};
  EXPECT_TRUE(empty.isNull());
  EXPECT_TRUE(empty.whole().isNull());
  EXPECT_FALSE(CockpitPicture(QImage(5, 5, QImage::Format_ARGB32)).isNull());
}

TEST(CockpitPicture, AnOpaquePictureFormatKeepsItAllAndSaysItHasNoAlpha) {
  QImage source(8, 6, QImage::Format_RGB32);
  source.fill(QColor(10, 20, 30));
  const CockpitPicture picture(source);
  EXPECT_FALSE(picture.hasAlphaChannel());
  EXPECT_EQ(picture.kept(), QRect(0, 0, 8, 6));
  EXPECT_EQ(picture.whole(), source.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

}  // namespace
}  // namespace velodial

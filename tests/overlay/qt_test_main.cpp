// GoogleTest's entry for tests that need a Qt application object (pictures,
// fonts, windows). The platform comes from the test's environment.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

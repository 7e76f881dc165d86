// The end-to-end tests' entry: an offscreen Qt application in the test
// process itself, for rendering the overlay the way Velodial should show it.
// The children get the real display; only this process draws offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<char*> qt_args = {argv[0], const_cast<char*>("-platform"),
                                const_cast<char*>("offscreen"), nullptr};
  int qt_argc = static_cast<int>(qt_args.size()) - 1;
  QApplication app(qt_argc, qt_args.data());
  return RUN_ALL_TESTS();
}

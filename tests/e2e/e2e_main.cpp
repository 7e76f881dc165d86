// The end-to-end tests' entry: an offscreen Qt application in the test
// process itself, for rendering the overlay the way Velodial should show it.
// The children get the real display; only this process draws offscreen.

#include "qt_tests.h"

int main(int argc, char** argv) {
  return velodial::test::run_qt_tests(argc, argv, {"-platform", "offscreen"});
}

// The end-to-end tests' entry: an offscreen Qt application in the test
// process itself, for rendering the overlay the way Velodial should show it.
// The children get the real display; only this process draws offscreen.

#include <cstdio>

#include "qt_tests.h"

int main(int argc, char** argv) {
  // Line by line also into a pipe: a run that the test driver ends at its
  // time limit then shows how far it got.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return velodial::test::run_qt_tests(argc, argv, {"-platform", "offscreen"});
}

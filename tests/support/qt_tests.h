#pragma once

// Runs GoogleTest inside a Qt application object, for tests that need one
// (pictures, fonts, windows). A warning from Qt is a fault the code under
// test caused, so any warning Qt reports fails the test that was running (or
// the run, outside a test).

#include <string>
#include <vector>

namespace velodial::test {

// `qt_arguments` are handed to the application object alone (for example
// "-platform offscreen" for a test process whose children get the display).
int run_qt_tests(int argc, char** argv, const std::vector<std::string>& qt_arguments = {});

}  // namespace velodial::test

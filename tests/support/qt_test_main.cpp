// GoogleTest's entry for tests that need a Qt application object; the Qt
// platform comes from the test's environment.

#include "qt_tests.h"

int main(int argc, char** argv) { return velodial::test::run_qt_tests(argc, argv); }

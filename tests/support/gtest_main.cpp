// GoogleTest's entry for the plain test programs.

#include <gtest/gtest.h>

#include "run_all_tests.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return velodial::test::run_all_tests();
}

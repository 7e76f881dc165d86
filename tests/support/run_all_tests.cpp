/*
 * Runs the tests and replaces a successful status when cases were skipped; failures keep their own
 * status.
 */
#include "run_all_tests.h"

#include <gtest/gtest.h>

namespace velodial::test {

int run_all_tests() {
  const int status = RUN_ALL_TESTS();
  if (status == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
    return VELODIAL_SKIPPED_EXIT_STATUS;
  }
  return status;
}

}  // namespace velodial::test

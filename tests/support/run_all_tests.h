#pragma once

// GoogleTest's run, with an exit status that tells ctest about skipped cases:
// without it, a run in which a case skipped shows as passed.

namespace velodial::test {

// RUN_ALL_TESTS(), except that a run in which no case failed and one was
// skipped (GTEST_SKIP) ends with VELODIAL_SKIPPED_EXIT_STATUS, which ctest
// reports as skipped (SKIP_RETURN_CODE, tests/CMakeLists.txt). Call it after
// testing::InitGoogleTest.
int run_all_tests();

}  // namespace velodial::test

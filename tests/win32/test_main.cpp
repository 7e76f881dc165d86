// The Win32 tests' own entry point. Started with "--hold-window TITLE", the
// program instead shows one window with that title until it is ended: a
// window of another process, under whatever file name the test copied the
// program to.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "run_all_tests.h"
#include "win32_test_window.h"

namespace {

int hold_window(const char* title) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, title, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, title, -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  velodial::test::TestWindow window(wide, 320, 200);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hold-window") == 0) return hold_window(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return velodial::test::run_all_tests();
}

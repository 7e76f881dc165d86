#pragma once

// The message of a settings problem, for tests that compare it.

#include <functional>
#include <string>

#include "core/settings.h"

namespace velodial::test {

// The message of the SettingsError that `read` throws, or "no error".
inline std::string settings_error(const std::function<void()>& read) {
  try {
    read();
  } catch (const SettingsError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace velodial::test

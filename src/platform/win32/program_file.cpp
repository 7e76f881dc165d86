#include "platform/program_file.h"

#include <windows.h>

#include <vector>

namespace velodial {

std::filesystem::path program_file() {
  // The name is cut short, without an error, when the buffer is too small:
  // grow it until the whole name fits.
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return std::filesystem::path(std::wstring(name.data(), length));
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
}

}  // namespace velodial

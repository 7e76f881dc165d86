#include "core/http_request_head.h"

namespace velodial {
namespace {

// A token of the method: letters only, as every method in use is written.
bool is_method(std::string_view s) {
  if (s.empty() || s.size() > 16) return false;
  for (char c : s) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

bool is_version(std::string_view s) {
  return s.size() == 8 && s.substr(0, 5) == "HTTP/" && s[5] == '1' && s[6] == '.' &&
         (s[7] == '0' || s[7] == '1');
}

// Everything printable and the tab; a NUL or another control character has
// no place in a head and says the bytes are something else.
bool is_text(char c) { return c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f); }

}  // namespace

RequestHead read_request_head(std::string_view bytes) {
  RequestHead bad;
  bad.status = RequestHead::Status::bad;
  RequestHead head;
  std::size_t line_start = 0;
  bool first_line = true;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] == '\n')) continue;
    if (c != '\n') {
      if (!is_text(c)) {
        return bad;
      }
      continue;
    }
    std::string_view line = bytes.substr(line_start, i - line_start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line_start = i + 1;
    if (first_line) {
      // METHOD SP target SP HTTP/1.x
      const std::size_t space = line.find(' ');
      const std::size_t last_space = line.rfind(' ');
      if (space == std::string_view::npos || last_space == space) {
        return bad;
      }
      const std::string_view method = line.substr(0, space);
      const std::string_view target = line.substr(space + 1, last_space - space - 1);
      if (!is_method(method) || !is_version(line.substr(last_space + 1)) || target.empty() ||
          target.find(' ') != std::string_view::npos) {
        return bad;
      }
      head.method = method;
      head.path = target.substr(0, target.find('?'));
      first_line = false;
      continue;
    }
    if (line.empty()) {
      head.status = RequestHead::Status::complete;
      head.size = i + 1;
      return head;
    }
  }
  // A control character may still arrive; what has come is not yet a head.
  head.method = {};
  head.path = {};
  return head;
}

}  // namespace velodial

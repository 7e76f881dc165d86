// The head of a request on any bytes: never read past them, a complete head
// ends with its blank line within them and names a method of capitals and a
// path that starts the target, and a head found in some bytes is found the
// same in those bytes with more after them (a client's request arrives in
// pieces).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/http_request_head.h"
#include "fuzz_input.h"

using namespace velodial;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  const RequestHead head = read_request_head(bytes);
  if (head.status != RequestHead::Status::complete) {
    if (!head.method.empty() || !head.path.empty() || head.size != 0) __builtin_trap();
    return 0;
  }
  if (head.size == 0 || head.size > bytes.size() || bytes[head.size - 1] != '\n') __builtin_trap();
  if (head.method.empty() || head.method.data() != bytes.data()) __builtin_trap();
  for (char c : head.method) {
    if (c < 'A' || c > 'Z') __builtin_trap();
  }
  if (head.path.data() < bytes.data() ||
      head.path.data() + head.path.size() > bytes.data() + size) {
    __builtin_trap();
  }
  // The same head with more after it; the first piece alone is not one.
  const std::string longer = std::string(bytes) + "GET / HTTP/1.1\r\n\r\n";
  const RequestHead again = read_request_head(longer);
  if (again.status != RequestHead::Status::complete || again.size != head.size ||
      again.method != head.method || again.path != head.path) {
    __builtin_trap();
  }
  if (read_request_head(bytes.substr(0, head.size - 1)).status == RequestHead::Status::complete) {
    __builtin_trap();
  }
  return 0;
}

#pragma once

#include <cstddef>
#include <string_view>

namespace velodial {

// The head of an HTTP/1.x request as far as it has arrived: the request line
// and the header lines up to the blank line that ends them. The dashboard
// serves a few fixed paths to GET and reads nothing else of a request, so
// only the method and the path are taken; the headers are only skipped.
struct RequestHead {
  enum class Status {
    incomplete,  // no blank line yet: more is to come
    complete,
    bad,  // not an HTTP/1.x request line, or a control character in the head
  };
  Status status = Status::incomplete;
  std::string_view method;  // "GET"; views into the bytes given
  std::string_view path;    // "/events", without the query
  std::size_t size = 0;     // bytes of the head, its blank line included
};

// Reads the head from the first bytes a client sent. Lines end with CRLF or
// a bare LF. A caller bounds the bytes it hands over: a head that does not
// end within them is too large.
RequestHead read_request_head(std::string_view bytes);

}  // namespace velodial

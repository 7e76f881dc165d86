#include "platform/x11/x11_support.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "core/console.h"

namespace velodial::x11 {
namespace {

// Each connection is used by one thread at a time, and Xlib calls the handler
// on the thread whose request it is reading the answer to, so the trap to
// blame is the innermost one of this thread.
thread_local ErrorTrap* innermost_trap = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  ErrorTrap::record(display, event->error_code);
  return 0;
}

// Must not return: Xlib would end the process itself.
int on_io_error(Display* /*display*/) { say_error_and_end(kDesktopLostLine, 1); }

}  // namespace

DisplayPtr open_display() {
  install_error_handler();
  return DisplayPtr(XOpenDisplay(nullptr));
}

bool has_extension(Display* display, const char* name, int* opcode) {
  int major_opcode = 0;
  int first_event = 0;
  int first_error = 0;
  const bool present = XQueryExtension(display, name, &major_opcode, &first_event, &first_error);
  if (present && opcode != nullptr) *opcode = major_opcode;
  return present;
}

void install_error_handler() { XSetErrorHandler(on_x_error); }

void install_io_error_handler() { XSetIOErrorHandler(on_io_error); }

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(innermost_trap) {
  install_error_handler();
  innermost_trap = this;
}

ErrorTrap::~ErrorTrap() {
  // Errors of requests still in flight belong to nobody; they are ignored
  // when they arrive.
  innermost_trap = outer_;
}

bool ErrorTrap::failed() {
  XSync(display_, False);
  return error_code_ != 0;
}

bool ErrorTrap::record(Display* display, unsigned char error_code) {
  for (ErrorTrap* trap = innermost_trap; trap != nullptr; trap = trap->outer_) {
    if (trap->display_ == display) {
      if (trap->error_code_ == 0) trap->error_code_ = error_code;
      return true;
    }
  }
  return false;
}

void FileDescriptor::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::optional<TreeNode> query_tree(Display* display, Window window) {
  ErrorTrap trap(display);
  TreeNode node;
  Window* children = nullptr;
  const Status ok = XQueryTree(display, window, &node.root, &node.parent, &children, &node.count);
  node.children.reset(children);
  if (ok == 0 || trap.failed_already()) return std::nullopt;
  if (!node.children) node.count = 0;
  return node;
}

std::vector<unsigned long> Property::items32() const {
  std::vector<unsigned long> items;
  if (format_ != 32 || data_ == nullptr) return items;
  const auto* longs = reinterpret_cast<const unsigned long*>(data_);
  items.assign(longs, longs + count_);
  return items;
}

std::optional<Property> read_property(Display* display, Window window, Atom property, Atom type) {
  ErrorTrap trap(display);
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long bytes_after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, False, type,
                                        &actual_type, &actual_format, &count, &bytes_after, &data);
  Property result(actual_type, actual_format, count, data);
  if (status != Success || trap.failed_already() || actual_type == None) return std::nullopt;
  if (type != AnyPropertyType && actual_type != type) return std::nullopt;
  return result;
}

std::optional<unsigned long> read_cardinal(Display* display, Window window, Atom property,
                                           Atom type) {
  const std::optional<Property> value = read_property(display, window, property, type);
  if (!value || value->format() != 32 || value->count() < 1) return std::nullopt;
  return value->items32().front();
}

std::string program_of_process(long pid) {
  if (pid <= 0) return {};
  const std::string proc = "/proc/" + std::to_string(pid);
  // The executable's own path; another user's process keeps it to itself,
  // but its name as the kernel keeps it (at most 15 bytes) is open to all.
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink((proc + "/exe").c_str(), path.data(), path.size());
  if (length > 0) {
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  std::string name;
  std::getline(std::ifstream(proc + "/comm"), name);
  return name;
}

const std::string& this_machine() {
  static const std::string name = [] {
    std::string host(HOST_NAME_MAX + 1, '\0');
    if (gethostname(host.data(), host.size()) != 0) return std::string();
    host.resize(host.find('\0') == std::string::npos ? host.size() : host.find('\0'));
    return host;
  }();
  return name;
}

}  // namespace velodial::x11

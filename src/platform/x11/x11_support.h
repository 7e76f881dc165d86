#pragma once

// Small owners and helpers shared by the X11 window system and keyboard.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velodial::x11 {

struct DisplayCloser {
  void operator()(Display* display) const {
    if (display != nullptr) XCloseDisplay(display);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Memory that Xlib hands out for the caller to free with XFree.
struct XFreer {
  void operator()(void* memory) const {
    if (memory != nullptr) XFree(memory);
  }
};
template <typename T>
using XPtr = std::unique_ptr<T, XFreer>;

// Memory that xcb hands out (replies, errors), freed with the C library's free.
struct CFreer {
  void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using CPtr = std::unique_ptr<T, CFreer>;

// An XImage with the data Xlib allocated for it, if any.
struct ImageDestroyer {
  void operator()(XImage* image) const {
    if (image != nullptr) XDestroyImage(image);
  }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

// A file descriptor, closed when the owner goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// Opens a connection of its own to the display named by DISPLAY.
DisplayPtr open_display();

// Whether the X server has the extension of that name ("Composite",
// "XInputExtension", ...); its major opcode in `opcode` where asked for.
bool has_extension(Display* display, const char* name, int* opcode = nullptr);

// Collects the X errors caused on this thread while it lives, instead of
// letting Xlib's default handler end the process. Errors come back
// asynchronously: `failed()` waits for the server to answer every request
// made so far before it looks. Windows vanish between two requests as a
// matter of course (BadWindow, BadMatch), so every request about a window we
// do not own runs under a trap.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Syncs with the server, then tells whether any request failed.
  bool failed();
  // For use right after a call that waited for its own reply (which
  // delivers that request's error with it): no extra round trip.
  bool failed_already() const { return error_code_ != 0; }

  // Called by the process-wide handler.
  static bool record(Display* display, unsigned char error_code);

 private:
  Display* display_;
  ErrorTrap* outer_;
  unsigned char error_code_ = 0;
};

// Installs the handler that routes X errors to the trap of the thread that
// caused them and ignores any other error. Idempotent; traps call it too, so
// a library that installs a handler of its own later is overruled.
void install_error_handler();

// Installs the handler for a broken connection (the X server gone), one for
// the whole process and every connection, Qt's own Xlib connection included:
// it prints the one line and ends at once with status 1. Xlib's default
// would call exit() from whichever thread noticed, running the destructors
// while other threads still use what they destroy.
void install_io_error_handler();

// The line printed when the connection to the X server breaks.
inline constexpr const char* kDesktopLostLine = "Lost the connection to the X server";

// A window property as read by XGetWindowProperty; frees the data with XFree.
class Property {
 public:
  Property() = default;
  Property(Atom type, int format, unsigned long count, unsigned char* data)
      : type_(type), format_(format), count_(count), data_(data) {}
  ~Property() {
    if (data_ != nullptr) XFree(data_);
  }
  Property(Property&& other) noexcept { *this = std::move(other); }
  Property& operator=(Property&& other) noexcept {
    std::swap(type_, other.type_);
    std::swap(format_, other.format_);
    std::swap(count_, other.count_);
    std::swap(data_, other.data_);
    return *this;
  }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  Atom type() const { return type_; }
  int format() const { return format_; }
  unsigned long count() const { return count_; }
  const unsigned char* bytes() const { return data_; }
  // Xlib hands 32-bit items to the client as longs.
  std::vector<unsigned long> items32() const;

 private:
  Atom type_ = None;
  int format_ = 0;
  unsigned long count_ = 0;
  unsigned char* data_ = nullptr;
};

// A window's place in the tree as XQueryTree tells it; the list of children
// is Xlib's, freed with the node.
struct TreeNode {
  Window root = None;
  Window parent = None;
  XPtr<Window> children;
  unsigned int count = 0;

  const Window* begin() const { return children.get(); }
  const Window* end() const { return children.get() + count; }
};

// Asks for `window`'s parent and children; nothing when the window is gone.
std::optional<TreeNode> query_tree(Display* display, Window window);

// Reads a whole property of `window`; nothing when the window is gone or has
// no such property (of the type asked for, where one is asked for).
std::optional<Property> read_property(Display* display, Window window, Atom property,
                                      Atom type = AnyPropertyType);

// The first 32-bit item of a property, for WINDOW and CARDINAL values.
std::optional<unsigned long> read_cardinal(Display* display, Window window, Atom property,
                                           Atom type);

// The file name of the executable process `pid` runs, without its folder;
// empty when there is no such process or it may not be looked at.
std::string program_of_process(long pid);

// This machine's name, as programs put it in WM_CLIENT_MACHINE.
const std::string& this_machine();

}  // namespace velodial::x11

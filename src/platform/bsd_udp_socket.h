#pragma once

#include <cstddef>
#include <span>

#include "platform/udp_socket.h"

namespace velodial {

// A UdpSocket over a system's BSD-style sockets (POSIX, Winsock), which
// differ only in the calls that `System` names:
//   Handle, Address                  an open socket (owned here) and a destination
//   close(Handle)
//   connect(Handle, const Address&)  true when connected
//   send(Handle, datagram)           true when the system took it; never waits
//   last_error()                     the code describe_socket_error puts in words
template <typename System>
class BsdUdpSocket final : public UdpSocket {
 public:
  using Handle = typename System::Handle;
  using Address = typename System::Address;

  BsdUdpSocket(Handle handle, const Address& to) : handle_(handle), to_(to) {}
  ~BsdUdpSocket() override { System::close(handle_); }
  BsdUdpSocket(const BsdUdpSocket&) = delete;
  BsdUdpSocket& operator=(const BsdUdpSocket&) = delete;

  Result<> send(std::span<const std::byte> datagram) override {
    // Connected, the socket hears of a destination where nothing listens.
    // Connecting looks up the route only; while the network is away it
    // fails, and is tried again on the next send.
    if (!connected_) {
      if (!System::connect(handle_, to_)) return fail(System::last_error(), describe_socket_error);
      connected_ = true;
    }
    if (System::send(handle_, datagram)) return {};
    return fail(System::last_error(), describe_socket_error);
  }

 private:
  Handle handle_;
  Address to_;
  bool connected_ = false;
};

}  // namespace velodial

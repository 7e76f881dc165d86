/*
 * Pulls datagrams through receive() and turns them into text, a drained backlog or one particular
 * JSON object. Whatever a call takes is consumed, including the objects it skips.
 * json_with_settled_boost repeats next_json, which filters on the cockpit value, until the boost
 * is close to its target.
 */
#include "udp_receiver.h"

#include <charconv>
#include <cmath>

#include "poll.h"
#include "telemetry_reading.h"

namespace velodial::test {

std::string UdpReceiver::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::optional<std::string> UdpReceiver::receive_text(std::chrono::milliseconds timeout) {
  const auto datagram = receive(timeout);
  if (!datagram) return std::nullopt;
  return std::string(datagram->begin(), datagram->end());
}

std::vector<std::vector<std::uint8_t>> UdpReceiver::drain() {
  // A zero timeout makes receive() answer nothing once the queue is empty, which ends the loop; a
  // datagram of zero bytes still counts as one and does not.
  std::vector<std::vector<std::uint8_t>> all;
  while (auto datagram = receive(std::chrono::milliseconds(0))) all.push_back(std::move(*datagram));
  return all;
}

std::optional<std::string> next_json(UdpReceiver& json, bool cockpit,
                                     std::chrono::steady_clock::duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Waiting in slices of 100 ms brings the loop back to its deadline even when nothing arrives.
    const auto text = json.receive_text(std::chrono::milliseconds(100));
    if (text && json_value(*text, "cockpit") == (cockpit ? "true" : "false")) return text;
  }
  return std::nullopt;
}

std::optional<std::string> json_with_settled_boost(UdpReceiver& json, double boost,
                                                   std::chrono::steady_clock::duration timeout,
                                                   std::string& last) {
  std::optional<std::string> reading;
  last = "none";
  const bool settled = poll_until(
      [&] {
        reading = next_json(json, true, timeout);
        if (!reading) return false;
        last = *reading;
        const std::string text = json_value(*reading, "cur_boost").value_or("");
        double value = 0;
        // A missing key gives empty text, which fails to parse, and the end check refuses trailing
        // characters. For a boost of 30, 28.5 passes and 28 does not.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size() &&
               std::abs(value - boost) < 2;
      },
      timeout);
  // When time runs out, `reading` may hold an unsettled object, so it is returned only on success.
  return settled ? reading : std::nullopt;
}

}  // namespace velodial::test

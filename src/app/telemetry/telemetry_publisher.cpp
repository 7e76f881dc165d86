#include "app/telemetry/telemetry_publisher.h"

#include <cmath>
#include <utility>

#include "core/console.h"

namespace velodial {

// Members initialize in declaration order, so clock_ must stay declared before start_s_, which
// calls it.
TelemetryPublisher::TelemetryPublisher(const SettingsFile& config, Clock clock)
    : settings_(read_telemetry_settings(config)), clock_(std::move(clock)), start_s_(clock_()) {
  outgauge_ = open(config, "outgauge", "OutGauge", settings_.outgauge);
  json_ = open(config, "json", "JSON", settings_.json);
}

std::vector<TelemetryPublisher::Destination> TelemetryPublisher::open(
    const SettingsFile& config, const char* key, const char* stream,
    const std::vector<UdpEndpoint>& to) {
  std::vector<Destination> destinations;
  destinations.reserve(to.size());
  for (const UdpEndpoint& address : to) {
    Result<std::unique_ptr<UdpSocket>> socket = open_udp_socket(address);
    if (!socket) {
      config.fail(TelemetrySettings::kSection, key,
                  "no UDP socket to send to " + address.text() + " with: " + socket.why());
    }
    destinations.push_back(Destination{stream, address, std::move(socket).value(), {}});
  }
  return destinations;
}

void TelemetryPublisher::publish(TelemetrySample sample) {
  if (outgauge_.empty() && json_.empty()) return;
  const double now_s = clock_();
  // Milliseconds, wrapping as OutGauge's own time does.
  const double elapsed_ms = std::round((now_s - start_s_) * 1000.0);
  sample.time_ms = static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(elapsed_ms > 0 ? elapsed_ms : 0) & 0xffffffffu);
  // Dashboards expect nothing from a car whose dashboard is out of sight, as
  // with the game that defined the format.
  // Encoded once, sent to each address.
  if (!outgauge_.empty() && sample.cockpit_in_view) {
    outgauge::encode(sample, settings_.outgauge_id, settings_.fuel_capacity, packet_);
    for (Destination& d : outgauge_) deliver(d, std::as_bytes(std::span(packet_)), now_s);
  }
  if (!json_.empty()) {
    const std::string_view text = json_text_.write(sample);
    for (Destination& d : json_) {
      deliver(d, std::as_bytes(std::span(text.data(), text.size())), now_s);
    }
  }
}

void TelemetryPublisher::deliver(Destination& d, std::span<const std::byte> datagram,
                                 double now_s) {
  // A failure's words are made only when the watch says it is to be told.
  const Result<> sent = d.socket->send(datagram);
  const DeliveryWatch::News news = sent ? d.watch.sent(now_s) : d.watch.failed(now_s);
  if (news == DeliveryWatch::News::failing) {
    say_error(std::string(d.stream) + " telemetry to " + d.to.text() + " failed: " + sent.why() +
              "; sending goes on");
  } else if (news == DeliveryWatch::News::working_again) {
    say(std::string(d.stream) + " telemetry to " + d.to.text() + " goes through again");
  }
}

}  // namespace velodial

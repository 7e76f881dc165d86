/*
 * Opens the dashboard server the settings ask for and builds the JSON text of one sample.
 */
#include "app/dashboard/dashboard_server.h"

namespace velodial {

DashboardServer open_dashboard(const SettingsFile& config) {
  const DashboardSettings settings = read_dashboard_settings(config);
  // Without a listen address the server is off, which is no error.
  if (!settings.listen) return DashboardServer();
  try {
    return DashboardServer(*settings.listen, DashboardServer::Limits{});
  } catch (const StartupError& e) {
    config.fail(DashboardSettings::kSection, DashboardSettings::kListenKey, e.what());
  }
}

// The returned view points into `text_`, so it holds only until the next write or the end of this
// object.
std::string_view DashboardJson::write(std::uint64_t seq, const TelemetrySample& sample) {
  const std::string_view telemetry = telemetry_.write(sample);
  text_.clear();
  text_ += "{\"seq\":";
  text_ += std::to_string(seq);
  text_ += sample.rev_light ? ",\"rev_light\":true," : ",\"rev_light\":false,";
  // The telemetry's members follow, without its opening brace.
  text_.append(telemetry.substr(1));
  return text_;
}

}  // namespace velodial

// A build without the dashboard's server: the page is not served.

#include "app/dashboard/dashboard_server.h"
#include "core/startup_error.h"

namespace velodial {

// Keeps the interface of the dashboard's server but opens no socket and starts no thread:
// available() answers false, constructing with an address throws StartupError, and a default-made
// object drops each published sample and returns empty values for its address, URLs and stats.
struct DashboardServer::Impl {};

DashboardServer::DashboardServer() = default;
DashboardServer::~DashboardServer() = default;
DashboardServer::DashboardServer(DashboardServer&&) noexcept = default;
DashboardServer& DashboardServer::operator=(DashboardServer&&) noexcept = default;

DashboardServer::DashboardServer(const ListenAddress&, Limits) {
  throw StartupError("this build of Velodial has no dashboard page");
}

bool DashboardServer::available() { return false; }
ListenAddress DashboardServer::address() const { return {}; }
std::vector<std::string> DashboardServer::urls() const { return {}; }
DashboardServer::Stats DashboardServer::stats() const { return {}; }
void DashboardServer::publish(const TelemetrySample&) {}

}  // namespace velodial

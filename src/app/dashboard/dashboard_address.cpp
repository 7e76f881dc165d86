#include "app/dashboard/dashboard_address.h"

#include "core/console.h"

namespace velodial {

void announce_dashboard(const DashboardServer& server) {
  if (!server.on()) return;
  const ListenAddress where = server.address();
  if (where.loopback()) {
    say("Dashboard on this computer: http://" + where.text() + "/");
    return;
  }
  const std::vector<std::string> urls = server.urls();
  if (urls.empty()) {
    say("Dashboard for phones: port " + std::to_string(where.port) +
        " of this computer's network address (it has none yet)");
    return;
  }
  for (const std::string& url : urls) show_phone_address(url);
}

void show_phone_address(const std::string& url) { say("Dashboard for phones: " + url); }

}  // namespace velodial

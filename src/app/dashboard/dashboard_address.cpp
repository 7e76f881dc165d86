#include "app/dashboard/dashboard_address.h"

#include "app/qr/qr_code_console.h"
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

// The code beneath the address, for a phone's camera: typing an address on
// a phone is where drivers go wrong.
void show_phone_address(const std::string& url) {
  say("Dashboard for phones: " + url);
  for (const std::string& line : qr_code_console_lines(url)) say(line);
}

}  // namespace velodial

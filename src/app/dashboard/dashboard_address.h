#pragma once

#include <string>

#include "app/dashboard/dashboard_server.h"

namespace velodial {

// Says at start where to open the page: on this machine only, or, for a
// phone on the network, each address to type in.
void announce_dashboard(const DashboardServer& server);

// The one place a phone's address is given to the driver, `url` such as
// "http://192.168.1.20:8088/". A QR code of it joins here.
void show_phone_address(const std::string& url);

}  // namespace velodial

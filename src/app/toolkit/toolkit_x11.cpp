/*
 * Gives prepare_toolkit Qt's XCB plugin as its default platform, also under Wayland.
 */
#include "app/toolkit/toolkit.h"

namespace velodial {

const char* toolkit_platform_plugin() { return "xcb"; }

}  // namespace velodial

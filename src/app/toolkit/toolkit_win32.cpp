/*
 * Gives prepare_toolkit Qt's Windows plugin as its default platform.
 */
#include "app/toolkit/toolkit.h"

namespace velodial {

const char* toolkit_platform_plugin() { return "windows"; }

}  // namespace velodial

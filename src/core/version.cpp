/*
 * Returns the version text that the build supplies through VELODIAL_VERSION.
 */
#include "core/version.h"

namespace velodial {

const char* velodial_version() { return VELODIAL_VERSION; }

}  // namespace velodial

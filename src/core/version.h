#pragma once

namespace velodial {

// The project's version, "2.0": the one place it is set is the build's
// project declaration.
const char* velodial_version();

}  // namespace velodial

#pragma once

// What the end-to-end tests' games show, on every platform: the demo's
// dashboard with nothing changing, and the demo's client area as it draws it.

#include "core/image.h"
#include "tools/demo/demo_frame.h"

namespace velodial::test {

// A dashboard with nothing blinking: fuel well above the warnings, the
// temperature normal and the engine below the rev light, so that the overlay
// looks the same on every repaint. Gear 1 is the gear listener's first
// target: a running listener leaves it alone.
demo::DemoState quiet_dashboard();

// The demo's client area of `width` x `height` showing `state`, exactly as
// it draws it.
Image demo_client_picture(const demo::DemoState& state, int width = demo::kDefaultWindowWidth,
                          int height = demo::kDefaultWindowHeight);

}  // namespace velodial::test

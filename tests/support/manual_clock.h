#pragma once

// A clock the test moves by hand, for the code that takes an injected clock.

#include "core/clock.h"

namespace velodial::test {

struct ManualClock {
  double now = 0;
  velodial::Clock clock() {
    return [this] { return now; };
  }
};

}  // namespace velodial::test

#include "core/clock.h"

#include <chrono>
#include <thread>

namespace velodial {

Clock system_clock() {
  return [] {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
}

Sleeper system_sleeper() {
  return [](double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  };
}

}  // namespace velodial

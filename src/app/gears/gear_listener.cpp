/*
 * Runs the gear handler's listener loop on its own thread; `stop` sets the event the loop watches
 * and then joins, while the atomic running flag tells `start` whether the previous run has ended.
 */
#include "app/gears/gear_listener.h"

#include <exception>
#include <string>

#include "core/console.h"

namespace velodial {

void GearListenerThread::start() {
  if (running_.load()) return;
  if (thread_.joinable()) thread_.join();
  stop_event_.clear();
  running_.store(true);
  thread_ = std::thread([this] { run(); });
}

void GearListenerThread::stop() {
  if (!thread_.joinable()) return;
  stop_event_.set();
  thread_.join();
}

void GearListenerThread::run() {
  try {
    handler_.gear_change_listener(gs_, stop_event_);
  } catch (const std::exception& e) {
    say_error(std::string("Gear listener stopped: ") + e.what());
  }
  running_.store(false);
}

}  // namespace velodial

#include "tools/demo/demo_session.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace velodial::demo {
namespace {

// splitmix64: a small generator whose sequence is the same everywhere (the
// standard library's distributions are not).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A whole number from low to high, both included.
  int between(int low, int high) {
    return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
  }

 private:
  std::uint64_t state_;
};

// Road speed per engine revolution a minute in each gear (0 is neutral).
constexpr std::array<double, 7> kMphPerRpm = {0, 0.0075, 0.011, 0.0145, 0.018, 0.021, 0.024};
constexpr int kTopGear = 6;

class Session {
 public:
  Session(std::uint64_t seed, int driving_between)
      : random_(seed), driving_between_(driving_between) {
    s_.view = View::cockpit;
    s_.gear = 1;
    s_.rpm = random_.between(1700, 2300);
    s_.fuel_hundredths = random_.between(1500, 3999);
    s_.temp = random_.between(165, 205);
    s_.front_rollbar = random_.between(-1, 7);
    s_.rear_rollbar = random_.between(-1, 7);
    s_.brake = random_.between(-1, 7);
    s_.knob = random_.between(1, 9);
    s_.distance = random_.between(0, 4000) / 10.0;
    settle();
  }

  // Takes a picture of the state as it is now, then lets the car run on.
  void shoot(const char* what) {
    picture(what);
    for (int i = 0; i < driving_between_; ++i) {
      s_.rpm = std::clamp(s_.rpm + random_.between(-250, 250), 800, 9950);
      settle();
      picture(s_.view == View::cockpit ? "driving" : "chase view");
    }
  }

  void rev_to(int rpm) {
    s_.rpm = std::clamp(rpm + random_.between(-120, 120), 800, 9950);
    settle();
  }

  void shift(int gear) {
    const double before = kMphPerRpm[static_cast<std::size_t>(s_.gear)];
    const double after = kMphPerRpm[static_cast<std::size_t>(gear)];
    s_.gear = gear;
    // The road speed carries on; the engine follows the new gear.
    if (before > 0 && after > 0) rev_to(static_cast<int>(s_.rpm * before / after));
    settle();
  }

  DemoState& state() { return s_; }
  int random(int low, int high) { return random_.between(low, high); }
  std::vector<SessionStep> steps() && { return std::move(steps_); }

 private:
  void picture(const char* what) {
    steps_.push_back({s_, what});
    // The car moves on between two pictures: the track view never repeats.
    s_.distance += 1.0 + s_.mph * 0.04 + random_.between(0, 30) / 10.0;
    s_.fuel_hundredths = std::max(0, s_.fuel_hundredths - random_.between(1, 4));
    s_.temp = std::clamp(s_.temp + random_.between(-1, 1), 140, 240);
  }

  // Speed and boost follow the engine and the gear.
  void settle() {
    const double ratio = kMphPerRpm[static_cast<std::size_t>(s_.gear)];
    if (ratio > 0) s_.mph = std::clamp(static_cast<int>(s_.rpm * ratio), 0, 999);
    s_.boost = std::clamp((s_.rpm - 2500) / 85 + random_.between(0, 4), 0, 99);
  }

  Random random_;
  int driving_between_;
  DemoState s_;
  std::vector<SessionStep> steps_;
};

}  // namespace

std::vector<SessionStep> session_steps(std::uint64_t seed) { return session_steps(seed, {}); }

std::vector<SessionStep> session_steps(std::uint64_t seed, const SessionOptions& options) {
  Session session(seed, options.driving_between);
  DemoState& s = session.state();

  // Revving in first gear, from idle to the top of the range.
  for (int i = 0; i < 6; ++i) {
    session.rev_to(2000 + i * 1500);
    session.shoot("revving");
  }
  // Up through the gears, the engine pulling up again after each shift.
  for (int gear = 2; gear <= kTopGear; ++gear) {
    session.shift(gear);
    session.shoot("shift up");
    session.rev_to((s.rpm + 9500) / 2);
    session.shoot("accelerating");
    session.rev_to(9300);
    session.shoot("accelerating");
  }
  // Down through the gears to neutral, the engine dropping back.
  for (int gear = kTopGear - 1; gear >= 1; --gear) {
    session.rev_to(5200);
    session.shoot("braking");
    session.shift(gear);
    session.shoot("shift down");
  }
  session.shift(0);
  session.rev_to(1800);
  session.shoot("neutral");
  session.shift(1);
  session.rev_to(4000);
  session.shoot("driving");
  session.shift(3);

  // The driver's settings, each moved through all its values while driving.
  auto sweep = [&](int& setting, const char* what, bool upward) {
    for (int i = 0; i <= 8; ++i) {
      setting = upward ? i - 1 : 7 - i;
      session.rev_to(session.random(4500, 9000));
      session.shoot(what);
    }
    setting = session.random(0, 6);
  };
  sweep(s.front_rollbar, "front rollbar", true);
  sweep(s.rear_rollbar, "rear rollbar", false);
  sweep(s.brake, "brake bias", true);
  if (options.turn_knob) {
    for (int knob = 1; knob <= 9; ++knob) {
      s.knob = knob;
      session.rev_to(session.random(4500, 9000));
      session.shoot("boost knob");
    }
    s.knob = session.random(3, 7);
  }

  // A look from behind the car, then back into the cockpit.
  s.view = View::chase;
  for (int i = 0; i < 4; ++i) {
    session.rev_to(session.random(6000, 9000));
    session.shoot("chase view");
  }
  s.view = View::cockpit;
  for (int i = 0; i < 2; ++i) {
    session.rev_to(session.random(6000, 9000));
    session.shoot("driving");
  }
  return std::move(session).steps();
}

std::vector<SessionStep> random_session(std::uint64_t seed, int pictures) {
  Random random(seed);
  // A number of up to `digits` digits, each length as likely as another, so
  // that blank leading places come up as often as full ones.
  auto number = [&](int digits) {
    int top = 1;
    for (int d = random.between(1, digits); d > 0; --d) top *= 10;
    return random.between(0, top - 1);
  };
  std::vector<SessionStep> steps;
  for (int i = 0; i < pictures; ++i) {
    DemoState s;
    s.view = random.between(1, 5) == 1 ? View::chase : View::cockpit;
    s.rpm = number(4);
    s.boost = number(2);
    s.temp = number(3);
    s.fuel_hundredths = number(4);
    s.mph = number(3);
    s.gear = random.between(0, 9);
    s.front_rollbar = random.between(-1, 7);
    s.rear_rollbar = random.between(-1, 7);
    s.brake = random.between(-1, 7);
    s.knob = random.between(1, 9);
    s.distance = random.between(0, 100000) / 10.0;
    steps.push_back({s, s.view == View::cockpit ? "random" : "chase view"});
  }
  return steps;
}

std::string session_picture_name(std::size_t index) {
  std::string digits = std::to_string(index);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits + ".png";
}

std::string session_line(const std::string& file_name, const SessionStep& step) {
  const DemoState& s = step.state;
  char fuel[16];
  std::snprintf(fuel, sizeof fuel, "%d.%02d", s.fuel_hundredths / 100, s.fuel_hundredths % 100);
  return file_name + " " + step.what + ": rpm " + std::to_string(s.rpm) + " boost " +
         std::to_string(s.boost) + " temp " + std::to_string(s.temp) + " fuel " + fuel + " mph " +
         std::to_string(s.mph) + " gear " + std::to_string(s.gear) + " front_rollbar " +
         std::to_string(s.front_rollbar) + " rear_rollbar " + std::to_string(s.rear_rollbar) +
         " brake " + std::to_string(s.brake) + " knob " + std::to_string(s.knob) + " view " +
         (s.view == View::cockpit ? "cockpit" : "chase");
}

void session_picture(const DemoState& state, const DemoLayout& layout, int width, int height,
                     Image& window) {
  session_picture(state, layout, picture_rect(width, height), width, height, window);
}

void session_picture(const DemoState& state, const DemoLayout& layout, const PixelRect& into,
                     int width, int height, Image& window) {
  Image picture;
  render_picture(state, layout, picture);
  compose_window(picture, into, width, height, window);
}

}  // namespace velodial::demo

#pragma once

// Drives in the demo for calibrating from their pictures: the car drives
// itself while the driver shifts, moves the rollbars and the brake bias,
// turns the knob and looks out of the car now and then, at random times of a
// seed.

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/dashboard_calibrator.h"
#include "core/image.h"
#include "tools/demo/demo_driver.h"
#include "tools/demo/demo_frame.h"
#include "tools/demo/demo_layout.h"

namespace velodial::test {

struct DriveOptions {
  int knob_positions = 9;          // the knob turned through positions 1 to this
  bool rear_rollbar_moves = true;  // the driver changes the rear rollbar too
  // Rolling to a stop: the engine speed falls all the time like the fuel.
  bool coasting = false;
};

struct Session {
  std::vector<Image> captures;  // client areas, in time order
  std::vector<demo::DemoState> states;
};

// The drive's pictures one at a time, each handed to `take` with the state it
// shows and then dropped: a long drive at a large window size holds one.
inline void drive_each(const demo::DemoLayout& layout, unsigned seed, int pictures, int width,
                       int height, const DriveOptions& options,
                       const std::function<void(const Image&, const demo::DemoState&)>& take) {
  std::mt19937 random(seed);
  demo::DemoState state;
  state.gear = 2;
  demo::DemoDriver driver(state);
  Image window;  // cleared by each composing
  const char keys[] = "azaz12345656v";
  for (int i = 0; i < pictures; ++i) {
    if (options.coasting) {
      state.rpm = 9000 - 23 * i;
      state.fuel_hundredths = 3900 - 7 * i;
      state.mph = 240 - i;
      state.temp = 170 + (i / 9) % 30;
      state.boost = (i * 7) % 60;
      state.distance += 3.0;
    } else {
      driver.step(state, 0.4);
    }
    if (random() % 3 == 0) {
      const char key = keys[random() % (sizeof keys - 1)];
      const bool rear = key == '3' || key == '4';
      if ((key != 'z' || state.gear > 1) && (options.rear_rollbar_moves || !rear)) {
        demo::handle_demo_key(key, state);
      }
    }
    if (i < 2 * options.knob_positions) {
      // The knob turned in the cockpit view, where its marks show.
      state.knob = 1 + i / 2;
      state.view = demo::View::cockpit;
    }
    Image picture;
    demo::render_picture(state, layout, picture);
    demo::compose_window(picture, width, height, window);
    take(window, state);
  }
}

inline Session drive(const demo::DemoLayout& layout, unsigned seed, int pictures, int width,
                     int height, const DriveOptions& options = {}) {
  Session session;
  drive_each(layout, seed, pictures, width, height, options,
             [&](const Image& window, const demo::DemoState& state) {
               session.captures.push_back(window);
               session.states.push_back(state);
             });
  return session;
}

// Drives whose pictures cannot settle the dashboard, and the start of what
// the calibration says of each, and what that problem lacks.
struct UnsettledDrive {
  const char* name;
  DriveOptions drive;
  std::string says;
  CalibrationGap gap;
};
inline std::vector<UnsettledDrive> unsettled_drives() {
  return {
      {"knob in five positions",
       {5, true, false},
       "The boost knob was seen in only 5 of its nine positions: turn it through all nine "
       "positions while recording.",
       CalibrationGap::boost_knob},
      {"rear rollbar never moved",
       {9, false, false},
       "Only 2 of the three bar graphs moved",
       CalibrationGap::bar_graphs},
      {"engine speed falling with the fuel",
       {9, true, true},
       "Cannot tell the engine speed from the fuel",
       CalibrationGap::changing_values},
  };
}

}  // namespace velodial::test

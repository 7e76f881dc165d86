#pragma once

// One session's pictures: the demo driven through the states a calibration
// needs to see, as a driver would show them in a few minutes of driving.
// Revving in first gear, shifting up through the gears and down to neutral,
// each rollbar and the brake bias moved through all their settings, the
// boost knob through its nine positions and a few pictures of the chase
// view, the track moving on in every picture. A seed varies the starting
// values, the engine's wanderings and the distance driven, so that two
// sessions of the same layout differ in every picture.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/demo/demo_frame.h"

namespace velodial::demo {

struct SessionStep {
  DemoState state;
  std::string what;  // "revving", "shift up", "front rollbar", "chase view", ...
};

// What a session shows besides the driver's actions, and which it leaves out.
struct SessionOptions {
  // Pictures of plain driving after each scripted one (the engine wandering,
  // the car moving on), as a recorder keeping ten pictures a second takes
  // them between the driver's actions: 1 gives about 15 s of driving.
  int driving_between = 0;
  // Whether the driver turns the boost knob through its nine positions.
  bool turn_knob = true;
};

// The states of a session, the same for the same seed on every platform.
std::vector<SessionStep> session_steps(std::uint64_t seed);
std::vector<SessionStep> session_steps(std::uint64_t seed, const SessionOptions& options);

// Pictures of no script: every value of the dashboard drawn at random
// (numbers of every length, every gear digit, bar reading and knob
// position), and about one picture in five of the chase view. For reading
// back what a calibration found from another session.
std::vector<SessionStep> random_session(std::uint64_t seed, int pictures);

// The truth of one step as a line of the session's index:
//   "007.png shift up: rpm 7420 boost 61 temp 184 fuel 32.71 mph 104 gear 2
//    front_rollbar 3 rear_rollbar 5 brake 2 knob 4 view cockpit"
// (one line). Every value is what the dashboard shows.
std::string session_line(const std::string& file_name, const SessionStep& step);

// The file name of picture `index` of a session: "000.png", "001.png", ...
std::string session_picture_name(std::size_t index);

// The client area of a window of width x height showing a state in a
// layout, as the demo window draws it (320 x 200 gives the bare picture);
// or with the picture scaled into `into` (see aspect_corrected_rect).
void session_picture(const DemoState& state, const DemoLayout& layout, int width, int height,
                     Image& window);
void session_picture(const DemoState& state, const DemoLayout& layout, const PixelRect& into,
                     int width, int height, Image& window);

}  // namespace velodial::demo

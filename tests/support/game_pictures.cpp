/*
 * Builds a fixed dashboard state and turns a state into a client-area image, drawing the picture
 * first because the window is composed from it.
 */
#include "game_pictures.h"

namespace velodial::test {

demo::DemoState quiet_dashboard() {
  demo::DemoState s;
  s.rpm = 6420;
  s.boost = 52;
  s.temp = 181;
  s.fuel_hundredths = 3275;
  s.mph = 187;
  s.gear = 1;
  s.front_rollbar = 2;
  s.rear_rollbar = 5;
  s.brake = 4;
  s.knob = 7;
  return s;
}

Image demo_client_picture(const demo::DemoState& state, int width, int height) {
  Image picture;
  demo::render_picture(state, picture);
  Image client;
  demo::compose_window(picture, width, height, client);
  return client;
}

}  // namespace velodial::test

#pragma once

// The demo game's picture: a 320 x 200 in-car view with a low-resolution
// dashboard, drawn without Qt so that tests can render exactly what the demo
// window shows and read it back with Velodial's own reader.

#include <string>

#include "core/dashboard_reader.h"
#include "core/geometry.h"
#include "core/image.h"
#include "core/image_processing.h"
#include "tools/demo/demo_layout.h"

namespace velodial::demo {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;

// The title the emulator shows while it runs the game, blanks included.
inline constexpr char kWindowTitle[] =
    "DOSBox 0.74-3, Cpu speed:     3000 cycles, Frameskip  0, Program:  INDYCAR";

// The emulator's own default window: the picture doubled.
constexpr int kDefaultWindowWidth = 640;
constexpr int kDefaultWindowHeight = 400;

enum class View {
  cockpit,  // in the car: the dashboard and the reference badge are shown
  chase,    // behind the car: no dashboard
};

// Everything the picture shows. The dashboard values are what the LCDs
// display; leading zeros of the numbers are drawn as blank digits.
struct DemoState {
  int rpm = 1800;              // 0 to 9999
  int boost = 0;               // 0 to 99
  int temp = 176;              // 0 to 999
  int fuel_hundredths = 4000;  // 0 to 9999, shown as 99.99
  int mph = 0;                 // 0 to 999
  int gear = 1;                // 0 (neutral, shown as "n") to 9
  int front_rollbar = 3;       // -1 to 7: a bar reading k lights cells 0 to k
  int rear_rollbar = 3;        // -1 to 7
  int brake = 3;               // -1 to 7
  int knob = 5;                // 1 to 9
  View view = View::cockpit;
  double distance = 0;  // how far the car has gone; only moves the scenery
};

// Draws the 320 x 200 picture of a state into `picture` (resized as needed),
// with the bundled dashboard or in another layout.
void render_picture(const DemoState& state, Image& picture);
void render_picture(const DemoState& state, const DemoLayout& layout, Image& picture);

// Where the picture lies in a client area of the given size: the largest
// rectangle of the picture's shape, centred; black bars fill the rest.
PixelRect picture_rect(int client_width, int client_height);

// The client area of a window of the given size: the picture scaled without
// smoothing into picture_rect, black around it. `window` is resized as needed.
void compose_window(const Image& picture, int client_width, int client_height, Image& window);

// Where the picture lies when the emulator corrects the aspect, as a monitor
// of the game's time showed 320 x 200: the largest 4:3 rectangle, centred,
// so the picture's pixels are stretched unevenly (taller than wide).
PixelRect aspect_corrected_rect(int client_width, int client_height);

// The same as compose_window, with the picture scaled into `into` (which
// must lie inside the client area).
void compose_window(const Image& picture, const PixelRect& into, int client_width,
                    int client_height, Image& window);

// The sample points of this dashboard in the 1280 x 960 normalized frame,
// derived from the same geometry the renderer draws with: the reader reads
// every picture of the layout exactly with them.
DashboardLayout demo_layout();
DashboardLayout reader_layout(const DemoLayout& layout);

// The reference pixels of the cockpit view (position in the normalized frame
// -> red, green, blue), with a label for each.
struct ReferencePixel {
  std::string label;
  Point at;
  Rgb colour;
};
std::vector<ReferencePixel> demo_reference_pixels();
std::vector<ReferencePixel> demo_reference_pixels(const DemoLayout& layout);
CockpitPixels demo_cockpit_pixels();
CockpitPixels demo_cockpit_pixels(const DemoLayout& layout);

// The text of the bundled "dash_reader.ini" for this dashboard, and the
// entries of the `Cockpit detection` section of "velodial.ini"; for another
// layout, the same texts that read it.
std::string dash_reader_ini_text();
std::string dash_reader_ini_text(const DemoLayout& layout);
std::string cockpit_detection_text();
std::string cockpit_detection_text(const DemoLayout& layout);

}  // namespace velodial::demo

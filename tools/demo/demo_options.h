#pragma once

// The demo game's command line.

#include <cstdint>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "tools/demo/demo_frame.h"

namespace velodial::demo {

struct DemoOptions {
  enum class Action {
    run,                     // open the window
    print_layout,            // print the matching "dash_reader.ini" and end
    print_reference_pixels,  // print the matching `Cockpit detection` entries and end
    write_reader_layout,     // write the matching "dash_reader.ini" to a file and end
    session_pictures,        // write one session's pictures and their truth, and end
    help,                    // print the usage and end
    version,                 // print the version and end
  };
  Action action = Action::run;
  int width = kDefaultWindowWidth;  // client area
  int height = kDefaultWindowHeight;
  DemoState state;
  bool frozen = false;  // the dashboard stays as given; only keys change it
  // The window is drawn only when its picture changes, as an emulator that
  // redraws only changed lines does, not on every frame.
  bool changes_only = false;
  // How often the game makes a new picture (and redraws its window).
  int frame_ms = 50;  // twenty pictures a second, like a busy DOS game
  // The layout file to draw the dashboard in; empty for the bundled one.
  std::string layout_file;
  // Where write_reader_layout writes, or the folder session_pictures fills.
  std::string output;
  std::uint64_t seed = 1;
};

// Reads the arguments after the program name. Each option takes its value as
// the next argument or after "=" ("--rpm 850", "--rpm=850"). Throws
// CommandLineError when the demo cannot run with them.
DemoOptions parse_demo_options(const std::vector<std::string>& args);

// The command line that starts the demo frozen in `state` with a client area
// of width x height: what tests use to show a chosen dashboard.
std::vector<std::string> frozen_demo_arguments(const DemoState& state, int width, int height);

// The usage text, one line per entry.
std::vector<std::string> demo_usage();

}  // namespace velodial::demo

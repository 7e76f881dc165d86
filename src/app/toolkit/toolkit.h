#pragma once

namespace velodial {

// Prepares Qt for a program that draws with its raster engine in the window
// system's own pixels. Call before the application object exists, and while
// the program has no other thread: it changes the environment, which no
// thread may be reading meanwhile. It asks for:
//  - no GL integration (it would load a GL driver for nothing; a value the
//    user set is kept);
//  - the platform plugin of this build's window system, unless the user
//    chose one (under Wayland the overlay must still be an X11 window, as
//    DOSBox is one there);
//  - no scaling by Qt: positions and sizes are the window system's pixels,
//    the pixels a game window is measured in;
//  - none of Qt's own chatter about a missing XDG_RUNTIME_DIR, which every
//    headless start would otherwise print.
void prepare_toolkit();

}  // namespace velodial

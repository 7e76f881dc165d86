#pragma once

namespace velodial {

// Once the application object exists: a broken connection to the desktop
// ends Velodial with status 1 and one line on the error stream, whether our
// own connections notice first or Qt's. Qt reports its own broken
// connection with a warning and then calls exit() from the main thread while
// other threads run; that warning is taken as the signal instead. Any other
// message of Qt's is shown only once the desktop has answered after it.
void end_when_desktop_lost_under_qt();

}  // namespace velodial

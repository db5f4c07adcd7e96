#pragma once
// The desktop's entry: the application "Zorbel", the data module opened
// before any window (its failures end the program with their message), the
// "Debug" parameter, then the main window until it closes.
//
//   kalvix-desktop [Debug] [--data-dir DIR] [--screenshot DIR]
//
// The data folder is ./DB (or the current folder when it is a DB folder),
// or DIR. --screenshot saves a picture of every window in both themes to
// DIR and ends.

namespace kalvix::gui {

inline constexpr const char* kVersionMessage = "2.31";

int runDesktop(int argc, char** argv);

}  // namespace kalvix::gui

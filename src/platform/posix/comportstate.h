#pragma once
// The serial port's platform state on POSIX systems: the line settings.
#include <termios.h>

namespace comprt {
using ComPortState = termios;
} // namespace comprt

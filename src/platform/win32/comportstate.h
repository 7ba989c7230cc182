#pragma once
// The serial port's platform state on Windows: the port opened for
// overlapped I/O, an event for each direction and the time-outs last given
// to the driver. Handles as void*, so that <windows.h> stays out of the
// header.
#include <cstdint>

namespace comprt {
struct ComPortState {
    void* Port = nullptr;
    void* ReadEvent = nullptr;
    void* WriteEvent = nullptr;
    // The read wait (ms) the driver's time-outs are set for; -2: not set.
    int64_t DriverReadWait = -2;
    // The Win32 error of the last failed read (GetLastError()).
    unsigned long LastError = 0;
};
} // namespace comprt

#pragma once
// The console side of the command-line programs: stop requests from the
// user (Ctrl+C, a termination request; on Windows also Ctrl+Break and
// closing the console window) and the standard streams as bytes.
// console_posix.cpp uses signals, console_win32.cpp the console control
// handler.

// Sets standard input and output to carry bytes as they are (no line-end
// translation, UTF-8 text on a Windows console) and, when `stopHandler` is
// set, calls it on each stop request. The handler runs in a signal handler
// or on a system thread: it only sets an atomic flag. On POSIX systems a
// blocking read of standard input then ends with EINTR.
void SetUpConsole(void (*stopHandler)());

// For the window program: calls `handler` on each stop request, as above,
// without interrupting any system call, and changes nothing else.
void CatchStopRequests(void (*handler)());

// For a program that only waits to be stopped: BeginStopWait() before any
// thread starts (a write to a closed connection then fails instead of
// ending the program), then WaitForStopRequest() returns at the first stop
// request (on POSIX systems also SIGHUP).
void BeginStopWait();
void WaitForStopRequest();

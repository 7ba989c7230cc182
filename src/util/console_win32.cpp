// The console on Windows: the console control handler for stop requests,
// binary standard streams and UTF-8 as the console's code page.
#include "util/console.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

void (*gStopHandler)() = nullptr;
// This is a manual-reset event: once set it stays set, so every later WaitForStopRequest returns
// at once.
HANDLE gStopEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (gStopHandler)
            gStopHandler();
        if (gStopEvent)
            SetEvent(gStopEvent);
        // TRUE marks the event as handled, so the next handler, by default the one that ends the
        // process, is not called; any other event returns FALSE and goes on to it.
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void SetUpConsole(void (*stopHandler)())
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    if (stopHandler) {
        gStopHandler = stopHandler;
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    }
}

void CatchStopRequests(void (*handler)())
{
    gStopHandler = handler;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void BeginStopWait()
{
    // The event is created only once, however often this is called.
    if (!gStopEvent)
        gStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void WaitForStopRequest()
{
    // Without BeginStopWait there is no event, and this returns at once.
    if (gStopEvent)
        WaitForSingleObject(gStopEvent, INFINITE);
}

#pragma once
// <windows.h> (with Winsock) for the Windows platform files that also use
// sysutil.h. The Win32 function GetTickCount64 is declared here under
// another name, so that it does not collide with sysutil's monotonic clock
// of the same name; sysutil's Sleep(uint32_t) is an overload beside Win32's
// Sleep(DWORD), so these files call SleepEx when they mean the system's.

#define GetTickCount64 ZtWin32GetTickCount64
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#undef GetTickCount64

#pragma once
// The operating system's side of sysutil: number conversions in the C
// locale and broken-down time. One implementation per platform
// (sysutil_posix.cpp, sysutil_win32.cpp), which also holds Sleep and
// ReduceTimerSlack of sysutil.h. Includes no system
// header, so that sysutil.h and <windows.h> never meet in one file (their
// Sleep and GetTickCount64 would collide).

#include <ctime>
#include <string>

// Number formatting and parsing in the C locale for its lifetime, so that a
// user locale with a decimal comma never changes what is written or read.
class ScopedCLocale {
public:
    ScopedCLocale();
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    void* previous_ = nullptr;
};

// strtod in the C locale.
double StrToDoubleC(const char* text, char** end);

// The calendar fields of `t`, in local time or UTC.
std::tm BrokenDownTime(std::time_t t, bool local);

// The C library's own text of an errno value (sysutil's SysErrorMessage
// gives the Russian one where it has it, else this with the number).
std::string SystemErrnoText(int errorCode);

// The POSIX side of sysutil: locale_t for the C locale, strerror_r,
// clock_nanosleep and the kernel's timer slack.
#include "util/sysplatform.h"
#include "util/sysutil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/prctl.h>
#include <time.h>

namespace {

locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

} // namespace

ScopedCLocale::ScopedCLocale() : previous_(uselocale(CLocale())) {}

ScopedCLocale::~ScopedCLocale()
{
    uselocale(static_cast<locale_t>(previous_));
}

double StrToDoubleC(const char* text, char** end)
{
    return strtod_l(text, end, CLocale());
}

std::tm BrokenDownTime(std::time_t t, bool local)
{
    std::tm tm{};
    if (local)
        localtime_r(&t, &tm);
    else
        gmtime_r(&t, &tm);
    return tm;
}

char UserDecimalSeparator()
{
    // The user's LC_NUMERIC, looked up without changing the process's locale.
    locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0))
        return '.';
    const char* radix = ::nl_langinfo_l(RADIXCHAR, user);
    const char result = (radix && radix[0] == ',' && radix[1] == 0) ? ',' : '.';
    ::freelocale(user);
    return result;
}

std::string SystemErrnoText(int errorCode)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    return text ? text : "неизвестная ошибка";
}

void Sleep(uint32_t milliseconds)
{
#ifdef ZT_FUZZ_NO_PAUSES
    // The fuzzing build feeds transactions replies from memory: the line's
    // pacing pauses would only slow it down.
    milliseconds = 0;
#endif
    if (milliseconds == 0)
        return;
    // An absolute deadline: a signal that interrupts the sleep resumes it
    // towards the same end instead of starting the remainder afresh.
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    due.tv_sec += static_cast<time_t>(milliseconds / 1000);
    due.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (due.tv_nsec >= 1000000000L) {
        due.tv_sec += 1;
        due.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

void ReduceTimerSlack()
{
    // A kernel that refuses keeps its default slack; nothing else changes.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::string UserDataFolder()
{
    std::string data = Env("XDG_DATA_HOME");
    if (data.empty()) {
        std::string home = Env("HOME");
        if (home.empty())
            if (const passwd* pw = getpwuid(getuid()))
                home = pw->pw_dir;
        data = (home.empty() ? std::string(".") : home) + "/.local/share";
    }
    return data + "/zt-configurator";
}

std::string UserName()
{
    std::string user = Env("USER");
    if (user.empty())
        if (const passwd* pw = getpwuid(getuid()))
            user = pw->pw_name;
    return user;
}

std::string HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

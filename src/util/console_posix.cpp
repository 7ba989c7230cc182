#include "util/console.h"

#include <csignal>
#include <pthread.h>

namespace {

void (*gStopHandler)() = nullptr;

extern "C" void OnStopSignal(int)
{
    if (gStopHandler)
        gStopHandler();
}

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void SetUpConsole(void (*stopHandler)())
{
    if (!stopHandler)
        return;
    gStopHandler = stopHandler;
    // No SA_RESTART: a read of standard input returns EINTR.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void CatchStopRequests(void (*handler)())
{
    gStopHandler = handler;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void BeginStopWait()
{
    // Blocked in this thread and so in every thread it starts; only
    // WaitForStopRequest takes them.
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void WaitForStopRequest()
{
    const sigset_t set = StopSignals();
    int received = 0;
    sigwait(&set, &received);
}

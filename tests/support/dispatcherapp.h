#pragma once
// The application object of the window tests with the window thread's
// message dispatcher installed for the whole process, for tests that run
// the main window and its workers.

#include "engine/qtnotifydispatcher.h"
#include "tests/support/qtapp.h"

inline QApplication& TestAppWithDispatcher()
{
    QApplication& app = TestApp();
    static TQtNotifyDispatcher* dispatcher = [] {
        auto* d = new TQtNotifyDispatcher;
        TMessageDispatcher::Install(d);
        return d;
    }();
    (void)dispatcher;
    return app;
}

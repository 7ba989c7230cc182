#pragma once
// ZT_HistoryQueue: records into the meters' history on a thread of its own,
// so that the window thread only copies what it records and never waits for
// the file (a busy store, a slow disk). The store is opened on that thread
// at the first task; what goes wrong there is kept for the caller to log.

#include "history/zt_historystore.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZT_History {

class ZT_HistoryQueue {
public:
    explicit ZT_HistoryQueue(std::string path);
    // Finishes the queued tasks, then stops.
    ~ZT_HistoryQueue();
    ZT_HistoryQueue(const ZT_HistoryQueue&) = delete;
    ZT_HistoryQueue& operator=(const ZT_HistoryQueue&) = delete;

    void Post(std::function<void(ZT_HistoryStore&)> task);
    // Waits until every task posted so far has run (tests, shutdown).
    void Flush();
    // The messages gathered since the last call: a store set aside, a store
    // that could not be opened (once), a failed recording.
    std::vector<std::string> TakeMessages();
    const std::string& Path() const { return path_; }

private:
    void Run();

    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void(ZT_HistoryStore&)>> tasks_;
    std::vector<std::string> messages_;
    bool stop_ = false;
    bool busy_ = false;
    std::thread thread_;
};

} // namespace ZT_History

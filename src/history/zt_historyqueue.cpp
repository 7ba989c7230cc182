/*
 * Runs posted store tasks one at a time, in order, on a single worker thread that owns the
 * ZT_HistoryStore and opens it before running the first task. Post appends under mutex_ and
 * signals wake_. Run pops a task, sets busy_ and runs it unlocked, then files any message and
 * signals idle_ once the deque is empty. Flush waits on idle_, and TakeMessages swaps out the
 * gathered messages. The destructor sets stop_, and Run drains the deque before returning.
 */
#include "history/zt_historyqueue.h"

#include <utility>

namespace ZT_History {

ZT_HistoryQueue::ZT_HistoryQueue(std::string path) : path_(std::move(path))
{
    // The thread starts in the body, after every member is initialised, because Run reads them at
    // once.
    thread_ = std::thread([this] { Run(); });
}

ZT_HistoryQueue::~ZT_HistoryQueue()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ZT_HistoryQueue::Post(std::function<void(ZT_HistoryStore&)> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void ZT_HistoryQueue::Flush()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // busy_ covers a task that Run has popped but not finished. Waiting on tasks_.empty() alone
    // would return while that task still runs.
    idle_.wait(lock, [this] { return tasks_.empty() && !busy_; });
}

std::vector<std::string> ZT_HistoryQueue::TakeMessages()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(messages_, {});
}

void ZT_HistoryQueue::Run()
{
    std::unique_ptr<ZT_HistoryStore> store;
    bool failed = false; // the store could not be opened: tasks are dropped
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        if (tasks_.empty() && stop_)
            return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        lock.unlock();
        std::string message;
        if (!store && !failed) {
            try {
                store = std::make_unique<ZT_HistoryStore>(path_);
                message = store->Problem();
            } catch (const std::exception& error) {
                failed = true;
                message = std::string("Журнал приборов не ведётся: ") + error.what();
            }
        }
        if (store) {
            try {
                task(*store);
            } catch (const std::exception& error) {
                message = std::string("Журнал приборов: ") + error.what();
            }
        }
        lock.lock();
        if (!message.empty())
            messages_.push_back(message);
        busy_ = false;
        if (tasks_.empty())
            idle_.notify_all();
    }
}

} // namespace ZT_History

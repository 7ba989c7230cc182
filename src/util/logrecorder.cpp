/*
 * Writes log lines to a file from a background thread. Append queues a line and wakes Run, which
 * takes the whole queue, writes it without holding the lock, syncs it and adds its line count to
 * written_, which Flush waits on. After each batch the file rotates once it has reached maxBytes_.
 * The destructor lets the thread empty the queue before joining it.
 */
#include "util/logrecorder.h"

#include "util/fileutil.h"
#include "util/sysutil.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TLogRecorder::TLogRecorder(std::string path, uint64_t maxBytes, int keep)
    : path_(std::move(path)), maxBytes_(maxBytes), keep_(std::max(keep, 1))
{
    std::error_code error;
    fs::create_directories(fs::path(path_).parent_path(), error);
    fd_ = OpenForAppend(path_);
    // A failed open is noted for Problem but not thrown. fd_ stays negative, so WriteBatch skips
    // every batch, yet the lines still count as written and Flush returns.
    if (fd_ < 0)
        Fail(Format("Журнал обмена не записывается в файл %s: %s. Проверьте права на папку и место на диске",
                    path_.c_str(), SysErrorMessage(errno).c_str()));
    // The lines carry the time of day only: each session starts with its date.
    const std::time_t now = std::time(nullptr);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "=== %d.%m.%Y %H:%M:%S ===", std::localtime(&now));
    // It is queued before the thread starts and becomes the first batch the thread writes.
    Append(stamp);
    thread_ = std::thread([this] { Run(); });
}

TLogRecorder::~TLogRecorder()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Run returns only once the queue is empty, so lines appended before destruction are still
        // written.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

std::string TLogRecorder::DataFolder()
{
    return UserDataFolder();
}

std::string TLogRecorder::DefaultPath()
{
    return DataFolder() + "/exchange.log";
}

void TLogRecorder::Append(const std::string& line)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(line);
        ++queued_;
    }
    wake_.notify_one();
}

void TLogRecorder::Flush()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t target = queued_;
    done_.wait(lock, [&] { return written_ >= target; });
}

std::string TLogRecorder::Problem() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return problem_;
}

void TLogRecorder::Fail(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (problem_.empty())
        problem_ = text;
}

void TLogRecorder::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty() && stop_)
            return;
        std::string text;
        uint64_t lines = 0;
        for (; !queue_.empty(); queue_.pop_front(), ++lines)
            text += queue_.front() + "\n";
        // The lock is dropped for the disk work so that Append never waits on a write or a sync.
        lock.unlock();
        WriteBatch(text);
        lock.lock();
        written_ += lines;
        done_.notify_all();
    }
}

void TLogRecorder::WriteBatch(const std::string& text)
{
    if (fd_ < 0)
        return;
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write also counts as a failure, so the loop cannot spin; the rest of the
        // batch is dropped.
        if (n <= 0) {
            Fail(Format("Журнал обмена не записывается в файл %s: %s. Проверьте место на диске", path_.c_str(),
                        SysErrorMessage(errno).c_str()));
            return;
        }
        done += size_t(n);
    }
    SyncData(fd_);
    struct stat info {};
    // The size is checked after the batch, so a file can pass maxBytes_ by up to one batch before
    // it rotates.
    if (::fstat(fd_, &info) == 0 && uint64_t(info.st_size) >= maxBytes_)
        Rotate();
}

void TLogRecorder::Rotate()
{
    ::close(fd_);
    std::error_code error;
    fs::remove(path_ + "." + std::to_string(keep_), error);
    // With keep_ at 4, FILE.4 is removed, then FILE.3 becomes FILE.4, FILE.2 becomes FILE.3,
    // FILE.1 becomes FILE.2, and FILE becomes FILE.1. A missing file only sets error, which is not
    // checked.
    for (int i = keep_ - 1; i >= 1; --i)
        fs::rename(path_ + "." + std::to_string(i), path_ + "." + std::to_string(i + 1), error);
    fs::rename(path_, path_ + ".1", error);
    fd_ = OpenForAppend(path_);
    if (fd_ < 0)
        Fail(Format("Журнал обмена не записывается в файл %s: %s", path_.c_str(), SysErrorMessage(errno).c_str()));
}

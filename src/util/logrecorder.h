#pragma once
// TLogRecorder: the exchange log recorded into a file as its lines arrive,
// so that a crash or a power cut loses nothing of a session. A thread of its
// own writes each batch of lines and syncs it to the disk; the caller never
// waits for the disk. The file rotates: beyond its size limit it becomes
// FILE.1 (FILE.1 becomes FILE.2, and so on; the oldest beyond `keep` goes).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class TLogRecorder {
public:
    // Starts recording into `path` (appended to; its folder is made).
    TLogRecorder(std::string path, uint64_t maxBytes = 8u << 20, int keep = 4);
    // Writes what is queued, then stops.
    ~TLogRecorder();
    TLogRecorder(const TLogRecorder&) = delete;
    TLogRecorder& operator=(const TLogRecorder&) = delete;

    // Queues one line (without its line end).
    void Append(const std::string& line);
    // Waits until every line queued so far is written and synced.
    void Flush();
    // The first failure to write, in Russian with its cause; empty while none.
    std::string Problem() const;
    const std::string& Path() const { return path_; }

    // The user's data folder of the program (sysutil's UserDataFolder).
    static std::string DataFolder();
    // The file the option records into: DataFolder()/exchange.log.
    static std::string DefaultPath();

private:
    void Run();
    void WriteBatch(const std::string& text);
    void Rotate();
    void Fail(const std::string& text);

    const std::string path_;
    const uint64_t maxBytes_;
    const int keep_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::string> queue_;
    uint64_t queued_ = 0, written_ = 0;
    bool stop_ = false;
    std::string problem_;
    std::thread thread_;
};

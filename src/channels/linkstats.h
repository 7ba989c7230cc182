#pragma once
// TLinkStatistics: what the line has done since the channel opened, counted
// by whoever exchanges through it and read by the status bar and
// `zt-cli --stats`. Every call is thread-safe.

#include <cstdint>
#include <mutex>
#include <string>

struct TLinkStatisticsStruct {
    uint64_t Requests = 0;
    uint64_t Replies = 0;    // exchanges that brought bytes back
    uint64_t Timeouts = 0;   // exchanges that brought nothing (silence or a failed line)
    uint64_t CrcErrors = 0;  // replies too short to be a frame or failing their CRC
    uint64_t Exceptions = 0; // exception replies of the meter
    uint64_t Retries = 0;    // requests repeated after a failed try
    double LastResponseMs = 0; // of the last reply
    double MeanResponseMs = 0; // over every reply
};

class TLinkStatistics {
public:
    void Reset();
    TLinkStatisticsStruct Get() const;

    enum class TOutcome { NoReply, Reply, BadFrame, ExceptionReply };
    // One exchange and what came back; `ms` is counted for the replies.
    void CountExchange(TOutcome outcome, double ms);
    void CountRetry();

private:
    mutable std::mutex mutex_;
    TLinkStatisticsStruct data_;
    double totalMs_ = 0;
};

// "Запросов 12, ответов 11, таймаутов 1, ошибок CRC 0, исключений 0,
// повторов 1, отклик 21 мс (средний 20.4 мс)"; the response part only once a
// reply has come.
std::string LinkStatisticsText(const TLinkStatisticsStruct& stats);

/*
 * Keeps the link counters under one mutex and formats them as a Russian status line. Each exchange
 * adds one request. A silent one counts only as a timeout, while any reply, including a bad frame
 * or an exception reply, also updates the last and mean response times.
 */
#include "channels/linkstats.h"

#include "util/sysutil.h"

void TLinkStatistics::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    data_ = {};
    totalMs_ = 0;
}

TLinkStatisticsStruct TLinkStatistics::Get() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
}

void TLinkStatistics::CountExchange(TOutcome outcome, double ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++data_.Requests;
    if (outcome == TOutcome::NoReply) {
        ++data_.Timeouts;
        return;
    }
    ++data_.Replies;
    totalMs_ += ms;
    data_.LastResponseMs = ms;
    // The mean is the sum of every reply time over the reply count: replies of 20 and 22 ms give
    // 42 / 2 = 21 ms. Replies is at least 1 here, so the division is never by zero.
    data_.MeanResponseMs = totalMs_ / double(data_.Replies);
    if (outcome == TOutcome::BadFrame)
        ++data_.CrcErrors;
    else if (outcome == TOutcome::ExceptionReply)
        ++data_.Exceptions;
}

void TLinkStatistics::CountRetry()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++data_.Retries;
}

std::string LinkStatisticsText(const TLinkStatisticsStruct& s)
{
    std::string text = Format("Запросов %llu, ответов %llu, таймаутов %llu, ошибок CRC %llu, исключений %llu, "
                              "повторов %llu",
                              (unsigned long long)s.Requests, (unsigned long long)s.Replies,
                              (unsigned long long)s.Timeouts, (unsigned long long)s.CrcErrors,
                              (unsigned long long)s.Exceptions, (unsigned long long)s.Retries);
    if (s.Replies > 0)
        text += Format(", отклик %.0f мс (средний %.1f мс)", s.LastResponseMs, s.MeanResponseMs);
    return text;
}

#pragma once
// A fault proxy on a serial line: a pseudo-terminal pair whose slave side
// the program under test opens as its port, in front of the simulated
// meter's own pseudo-terminal. Each request goes to the meter; its reply
// goes through a plan that may echo the request, delay the reply, split
// it, damage it, send it twice, put noise before it, or pull the device
// away. Modem text (AT commands, result codes) passes the same way.

#include "hostileproxy.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// What the proxy does with one request and its reply.
struct SerialPlan {
    ProxyBytes Data{};       // what goes back (the reply, damaged or not)
    bool Echo = false;       // the request goes back first, as an RS-485 converter echoes it
    ProxyBytes Before{};     // sent before the reply, with BeforePauseMs after it
    int BeforePauseMs = 0;
    int DelayMs = 0;         // the reply held back this long
    int PieceBytes = 0;      // 0: at once; else pieces of this many bytes
    int PieceGapMs = 0;      // pause between the pieces
    bool Twice = false;      // the reply sent again right after
    bool Gone = false;       // the device vanishes instead of replying
};

// index of the request (from 0), request, the meter's reply -> plan
using SerialRule = std::function<SerialPlan(int index, const ProxyBytes& request, const ProxyBytes& reply)>;

class SerialFaultProxy {
public:
    SerialFaultProxy(const std::string& meterPath, SerialRule rule) : rule_(std::move(rule))
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        path_ = ::ptsname(master_);
        MakeRaw(master_);
        // Keeps the slave side alive between openers and keeps its settings.
        keeper_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        MakeRaw(keeper_);
        meter_ = ::open(meterPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        MakeRaw(meter_);
        thread_ = std::thread([this] { Run(); });
    }
    ~SerialFaultProxy()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int fd : {keeper_, master_, meter_})
            if (fd >= 0)
                ::close(fd);
    }
    SerialFaultProxy(const SerialFaultProxy&) = delete;
    SerialFaultProxy& operator=(const SerialFaultProxy&) = delete;

    // The port the program under test opens.
    const std::string& Path() const { return path_; }
    // Everything the program sent, in order.
    std::string Sent() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return sent_;
    }

private:
    static void MakeRaw(int fd)
    {
        termios raw{};
        if (fd < 0 || ::tcgetattr(fd, &raw) != 0)
            return;
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Bytes until `silenceMs` without another, the first awaited up to firstMs.
    ProxyBytes ReadBurst(int fd, int firstMs, int silenceMs)
    {
        ProxyBytes data;
        int waited = 0;
        while (!stop_) {
            pollfd pfd{fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, data.empty() ? 10 : silenceMs);
            if (ready <= 0) {
                if (!data.empty())
                    return data;
                waited += 10;
                if (firstMs >= 0 && waited >= firstMs)
                    return data;
                continue;
            }
            uint8_t buffer[1024];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return data;
            data.insert(data.end(), buffer, buffer + n);
        }
        return data;
    }

    void Send(const ProxyBytes& bytes)
    {
        size_t done = 0;
        while (done < bytes.size() && master_ >= 0) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return;
            if (n > 0)
                done += size_t(n);
        }
    }

    void Run()
    {
        int index = 0;
        while (!stop_ && master_ >= 0) {
            const ProxyBytes request = ReadBurst(master_, -1, 3);
            if (request.empty())
                continue;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                sent_.append(request.begin(), request.end());
            }
            (void)!::write(meter_, request.data(), request.size());
            const ProxyBytes reply = ReadBurst(meter_, 1000, 20);
            const SerialPlan plan = rule_(index++, request, reply);
            if (plan.Gone) {
                // The slave side reads as a vanished device once the master
                // and every other opener of the slave are gone.
                ::close(keeper_);
                keeper_ = -1;
                ::close(master_);
                master_ = -1;
                return;
            }
            if (plan.Echo)
                Send(request);
            if (!plan.Before.empty()) {
                Send(plan.Before);
                Pause(plan.BeforePauseMs);
            }
            if (plan.DelayMs > 0)
                Pause(plan.DelayMs);
            for (int round = 0; round < (plan.Twice ? 2 : 1); ++round) {
                const size_t piece = plan.PieceBytes > 0 ? size_t(plan.PieceBytes) : plan.Data.size();
                for (size_t at = 0; at < plan.Data.size() && !stop_; at += piece) {
                    if (at > 0)
                        Pause(plan.PieceGapMs);
                    Send(ProxyBytes(plan.Data.begin() + long(at),
                                    plan.Data.begin() + long(std::min(at + piece, plan.Data.size()))));
                }
            }
        }
    }

    SerialRule rule_;
    int master_ = -1, keeper_ = -1, meter_ = -1;
    std::string path_;
    mutable std::mutex mutex_;
    std::string sent_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

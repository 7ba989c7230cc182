#include "channels/comportchanel.h"

#include "util/registry.h"
#include "util/sysutil.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char* const kNotOpenText = "COM-порт не открыт";
const char* const kNoAnswerText = "Прибор не отвечает";
const char* const kCarrierLostText = "Связь с модемом потеряна";
const char* const kBadDialStringText =
    "Номер телефона содержит недопустимые символы: допустимы цифры, + , W P T # * и пробелы";
constexpr int32_t kModemReplySize = 512;
// A reply ends at a silence of at least this many characters, and the line
// counts as quiet after it.
constexpr int32_t kGapChars = 4;
// The shortest quiet after a failed exchange.
constexpr int64_t kSuspectQuietMs = 100;
// The longest frame the quiet wait lets pass before it gives up waiting.
constexpr int32_t kLongestFrame = 512;
// Room for a reply with an echo and stray bytes before it.
constexpr int32_t kFrameRoom = 2048;

// The gap that ends a text from the modem.
constexpr int64_t kModemGapMs = 50;

// Result codes that a modem reports between the dial and CONNECT.
bool IntermediateResult(const std::string& line)
{
    for (const char* prefix : {"CARRIER", "PROTOCOL:", "COMPRESSION:", "RINGING", "DIALING"})
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

} // namespace

void TComPortChanelParams::Load(const std::string& keyPath)
{
    TRegistry registry;
    const bool opened = !keyPath.empty() && registry.OpenKey(keyPath, false);
    ComPortName = opened ? registry.ReadStringDef("ComPortName", "") : "";
    Speed = opened ? registry.ReadIntegerDef("ComPortSpeed", 19200) : 19200;
    NetAddr = opened ? registry.ReadIntegerDef("NetAddr", 0) : 0;
    PhoneNumber = opened ? registry.ReadStringDef("PhoneNumber", "") : "";
    ModemConnection = opened ? registry.ReadIntegerDef("ModemConnection", 0) != 0 : false;
}

void TComPortChanelParams::Save(const std::string& keyPath) const
{
    if (keyPath.empty())
        return;
    TRegistry registry;
    if (!registry.OpenKey(keyPath, true))
        return;
    registry.WriteString("ComPortName", ComPortName);
    registry.WriteInteger("ComPortSpeed", Speed);
    registry.WriteInteger("NetAddr", NetAddr);
    registry.WriteString("PhoneNumber", PhoneNumber);
    registry.WriteInteger("ModemConnection", ModemConnection ? 1 : 0);
}

ComPortChanelHelper::ComPortChanelHelper(const std::string& keyPath) : KeyPath(keyPath)
{
    if (!KeyPath.empty())
        Params.Load(KeyPath);
}

ComPortChanelHelper::~ComPortChanelHelper()
{
    try {
        Close(nullptr);
    } catch (const std::exception&) {
    }
}

void ComPortChanelHelper::SendText(const std::string& text)
{
    Port.Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

std::string ComPortChanelHelper::ReadModemText(int64_t waitMs)
{
    std::string text;
    char buffer[kModemReplySize];
    int64_t wait = waitMs;
    for (;;) {
        const int32_t got = Port.ReadAvailable(reinterpret_cast<uint8_t*>(buffer), sizeof buffer, wait);
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
        wait = kModemGapMs;
    }
}

void ComPortChanelHelper::CheckDialCancel(TInteractContainer* container)
{
    if (!container)
        return;
    TInteract* record = container->Acquire();
    if (record && record->CancelRequested) {
        record->SetResultCode(kResultCancelled);
        container->Release(false);
        throw Exception("Отмена исходящего звонка");
    }
    container->Release(false);
}

static bool ValidDialString(const std::string& number)
{
    for (char c : number) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && c != ' ' && std::strchr("+,WPTwpt#*", c) == nullptr)
            return false;
        if (c == '\0')
            return false;
    }
    return true;
}

void ComPortChanelHelper::DialModem(TInteractContainer* container)
{
    Port.SetDtr(true);
    Port.SetRts(true);
    Sleep(100);
    Log("Инициализация модема", container);
    SendText("ATE0\r\n");
    std::string reply = ReadModemText(ModemReadTimeoutMs);
    if (reply.empty())
        throw Exception("Нет ответа от модема");
    CheckDialCancel(container);
    if (reply.find("OK") == std::string::npos)
        throw Exception("Неправильный ответ от модема");

    std::string number = Params.PhoneNumber;
    number.erase(std::remove(number.begin(), number.end(), ' '), number.end());
    Log(Format("Набор номера %s", number.c_str()), container);
    SendText(Format("ATD%s\r\n", number.c_str()));
    const uint64_t dialled = GetTickCount64();
    // The modem's result codes, a line each. Those on the way (carrier
    // speed, error correction, compression) are read past; CONNECT ends
    // the dial, any other line is the final failure.
    std::string pending;
    for (;;) {
        const std::string part = ReadModemText(ModemReadTimeoutMs);
        std::vector<std::string> lines;
        pending += part;
        size_t begin = 0;
        for (size_t at = 0; at < pending.size(); ++at) {
            if (pending[at] == '\r' || pending[at] == '\n') {
                lines.push_back(pending.substr(begin, at - begin));
                begin = at + 1;
            }
        }
        pending.erase(0, begin);
        // A result without its line end is taken whole once the modem is silent.
        if (part.empty() && !pending.empty()) {
            lines.push_back(pending);
            pending.clear();
        }
        for (const std::string& line : lines) {
            if (line.empty())
                continue;
            if (line.rfind("CONNECT", 0) == 0) {
                ModemConnected = true;
                carrierTail_.clear();
                Log("Соединение установлено", container);
                return;
            }
            if (IntermediateResult(line))
                continue;
            throw Exception(line);
        }
        if (part.empty() && GetTickCount64() - dialled > DialTimeoutMs)
            throw Exception("Истек таймаут исходящего соединения");
        CheckDialCancel(container);
    }
}

void ComPortChanelHelper::Open(TInteractContainer* container)
{
    TCriticalSectionEx::CAuto guard(Lock);
    if (Params.ComPortName.empty() || Params.Speed == 0)
        return;
    // The number goes to the modem inside an AT command: anything but the
    // characters of a dial string could end it and start another.
    if (Params.ModemConnection && !ValidDialString(Params.PhoneNumber))
        throw Exception(kBadDialStringText);
    try {
        Log(Format("Открытие порта %s %d бод", Params.ComPortName.c_str(), Params.Speed), nullptr);
        Port.Open(Params.ComPortName, Params.Speed, ModemReadTimeoutMs, Params.Parity);
        ModemConnected = false;
        if (!Params.ModemConnection) {
            Port.SetDtr(true);
            Port.SetRts(false);
        } else {
            try {
                DialModem(container);
            } catch (...) {
                ModemConnected = false;
                Port.Close();
                throw;
            }
        }
        PostIndicator(kIndicatorOpened);
        Address = Params.NetAddr;
        if (!KeyPath.empty())
            SaveParams(Params, KeyPath, container);
    } catch (...) {
        Sleep(1);
        throw;
    }
    Sleep(1);
}

void ComPortChanelHelper::Close(TInteractContainer* container)
{
    TCriticalSectionEx::CAuto guard(Lock);
    try {
        if (Port.IsOpen()) {
            Port.SetDtr(false);
            Port.SetRts(false);
            if (ModemConnected) {
                Log("Завершение соединения", container);
                SendText("+++");
                // The modem answers the escape after its guard time.
                const uint64_t escaped = GetTickCount64();
                const bool escapeAnswered = ReadModemText(EscapeGuardMs).find("OK") != std::string::npos;
                const uint64_t waited = GetTickCount64() - escaped;
                if (waited < EscapeGuardMs)
                    Sleep(static_cast<uint32_t>(EscapeGuardMs - waited));
                if (!escapeAnswered)
                    Log("Модем не ответил на +++", container);
                SendText("ATH0\r\n");
                if (ReadModemText(ModemReadTimeoutMs).find("OK") != std::string::npos)
                    Log("Соединение разорвано", container);
                else
                    Log("Модем не ответил на ATH0", container);
                ModemConnected = false;
            }
        }
    } catch (...) {
        // The line is released whatever failed on the way; the failure is
        // still reported.
        ModemConnected = false;
        Port.Close();
        PostIndicator(kIndicatorClosed);
        Sleep(1);
        throw;
    }
    Port.Close();
    PostIndicator(kIndicatorClosed);
    Sleep(1);
}

bool ComPortChanelHelper::IsOpen()
{
    return Port.IsOpen() && (!Params.ModemConnection || ModemConnected);
}

void ComPortChanelHelper::SetTimeouts(int32_t totalMs, int32_t intervalMs, TInteractContainer*)
{
    TCriticalSectionEx::CAuto guard(Lock);
    if (ModemConnected) {
        totalMs += 5000;
        intervalMs = 0;
    }
    comprt::ComTimeouts timeouts;
    timeouts.ReadIntervalTimeout = static_cast<uint32_t>(std::max(intervalMs, 0));
    timeouts.ReadTotalTimeoutConstant = static_cast<uint32_t>(std::max(totalMs, 0));
    timeouts.WriteTotalTimeoutConstant = static_cast<uint32_t>(std::max(totalMs, 0));
    Port.SetTimeouts(timeouts);
}

int64_t ComPortChanelHelper::WireMs(int32_t bytes) const
{
    const int64_t speed = std::max<int32_t>(Port.Speed(), 1);
    return (static_cast<int64_t>(bytes) * 10000 + speed - 1) / speed;
}

void ComPortChanelHelper::LoseLine(const std::string& text)
{
    // No hang-up on a line that is gone: there is nobody to answer it.
    ModemConnected = false;
    Port.Close();
    suspect_ = 0;
    carrierTail_.clear();
    LinkLost = true;
    PostIndicator(kIndicatorLost);
    throw EChanelLost(text);
}

void ComPortChanelHelper::WatchCarrier(const uint8_t* bytes, int32_t count)
{
    if (!ModemConnected || count <= 0)
        return;
    static const std::string lost = "NO CARRIER";
    carrierTail_.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    if (carrierTail_.find(lost) != std::string::npos)
        LoseLine(kCarrierLostText);
    if (carrierTail_.size() >= lost.size())
        carrierTail_.erase(0, carrierTail_.size() - (lost.size() - 1));
}

int32_t ComPortChanelHelper::WaitQuietLine(int64_t quietMs, int64_t boundMs)
{
    uint8_t scratch[256];
    int32_t dropped = 0;
    const uint64_t start = GetTickCount64();
    uint64_t last = start;
    for (;;) {
        const uint64_t now = GetTickCount64();
        const int64_t quiet = static_cast<int64_t>(now - last);
        if (quiet >= quietMs || static_cast<int64_t>(now - start) >= boundMs)
            return dropped;
        const int32_t got = Port.ReadAvailable(scratch, sizeof scratch, quietMs - quiet);
        if (got > 0) {
            WatchCarrier(scratch, got);
            dropped += got;
            last = GetTickCount64();
        }
    }
}

int32_t ComPortChanelHelper::Transfer(const uint8_t* request, uint8_t* reply, int32_t requestLength,
                                      int32_t replyCapacity, const TReplyJudge& judge)
{
    const comprt::ComTimeouts timeouts = Port.GetTimeouts();
    // The inter-byte time-out is at least a few characters; none with a
    // modem, whose link delivers in bursts of its own.
    const int64_t interval =
        timeouts.ReadIntervalTimeout == 0
            ? 0
            : std::max<int64_t>(timeouts.ReadIntervalTimeout, WireMs(kGapChars));
    // The reply time-out covers the wire time of the longest reply.
    const int64_t total = static_cast<int64_t>(timeouts.ReadTotalTimeoutConstant) + WireMs(replyCapacity);
    // After a failed exchange the meter may still be answering it (late) or
    // answer a retry twice: the line must then stay quiet for as long as
    // the failed exchange waited for its reply before anything is sent.
    int64_t quiet = std::max<int64_t>(QuietMs, WireMs(kGapChars));
    if (suspect_ > 0 && QuietAfterFailure)
        quiet = std::max({quiet, interval, kSuspectQuietMs, suspectQuietMs_});
    const bool quietBefore = WaitQuietLine(quiet, 2 * quiet + WireMs(kLongestFrame)) == 0;
    Port.PurgeReceive();

    LogFrame(request, requestLength, Params.ComPortName, true);
    PostIndicator(kIndicatorTransmit);
    Port.Write(request, requestLength);

    std::vector<uint8_t> frame(static_cast<size_t>(std::max(kFrameRoom, 2 * (replyCapacity + requestLength))));
    const int32_t room = static_cast<int32_t>(frame.size());
    int32_t count = 0;
    bool echoPassed = false;
    // What was wrong with the last burst of bytes that was no answer: the
    // verdict on the burst as a whole, however it was dropped.
    const char* reason = "";
    std::vector<uint8_t> burst;
    auto judgeBurst = [&]() {
        if (judge && !burst.empty()) {
            reason = judge(burst.data(), static_cast<int32_t>(burst.size())).Reason;
            // The exchange log shows what was passed over, too.
            LogFrame(burst.data(), static_cast<int32_t>(burst.size()), Params.ComPortName, false);
        }
        burst.clear();
    };
    const uint64_t start = GetTickCount64();
    uint64_t lastByte = start;
    int32_t accepted = -1;
    bool trailing = false;

    // Judges the bytes held: passes over the echo, accepts an answer, and
    // drops bytes from the front while they cannot begin one.
    auto judgeHeld = [&]() {
        while (count > 0) {
            if (!echoPassed && count >= requestLength &&
                std::memcmp(frame.data(), request, static_cast<size_t>(requestLength)) == 0) {
                echoPassed = true;
                burst.erase(burst.begin(), burst.begin() + std::min<size_t>(burst.size(), requestLength));
                count -= requestLength;
                std::memmove(frame.data(), frame.data() + requestLength, static_cast<size_t>(count));
                continue;
            }
            if (!judge) {
                if (count >= replyCapacity)
                    accepted = replyCapacity;
                return;
            }
            const TReplyVerdict verdict = judge(frame.data(), count);
            if (verdict.State == TReplyState::Answer) {
                accepted = verdict.Length;
                trailing = count > verdict.Length;
                return;
            }
            // The start of the echo may still become the whole echo.
            const bool echoSoFar = !echoPassed && count < requestLength &&
                                   std::memcmp(frame.data(), request, static_cast<size_t>(count)) == 0;
            if ((verdict.State == TReplyState::Partial || echoSoFar) && count < room)
                return;
            count -= 1;
            std::memmove(frame.data(), frame.data() + 1, static_cast<size_t>(count));
        }
    };

    while (accepted < 0) {
        const uint64_t now = GetTickCount64();
        if (count > 0 && interval > 0 && static_cast<int64_t>(now - lastByte) >= interval) {
            // A silence ends a frame: what is held is the reply without a
            // judge, and no part of the answer with one.
            if (!judge) {
                accepted = count;
                break;
            }
            count = 0;
            judgeBurst();
        }
        const int64_t left = total - static_cast<int64_t>(now - start);
        if (left <= 0)
            break;
        int64_t wait = left;
        if (count > 0 && interval > 0)
            wait = std::min<int64_t>(wait, interval - static_cast<int64_t>(now - lastByte));
        const int32_t got = Port.ReadAvailable(frame.data() + count, room - count, std::max<int64_t>(wait, 1));
        if (got <= 0)
            continue;
        WatchCarrier(frame.data() + count, got);
        burst.insert(burst.end(), frame.begin() + count, frame.begin() + count + got);
        count += got;
        lastByte = GetTickCount64();
        judgeHeld();
    }
    if (accepted < 0 && !judge && count > 0)
        accepted = count;
    if (accepted < 0) {
        judgeBurst();
        suspect_ = 2;
        suspectQuietMs_ = total;
        throw Exception(*reason ? reason : kNoAnswerText);
    }
    const int32_t received = std::min(accepted, replyCapacity);
    std::memcpy(reply, frame.data(), static_cast<size_t>(received));
    // Bytes after the answer, or a wait that had to drop bytes, make the
    // next exchanges wait longer for a quiet line.
    if (trailing || !quietBefore) {
        suspect_ = 2;
        suspectQuietMs_ = std::max(suspectQuietMs_, interval);
    } else if (suspect_ > 0 && --suspect_ == 0) {
        suspectQuietMs_ = 0;
    }
    PostIndicator(kIndicatorReceive);
    LogFrame(reply, received, Params.ComPortName, false);
    return received;
}

int32_t ComPortChanelHelper::Exchange(const uint8_t* request, uint8_t* reply, int32_t requestLength,
                                      int32_t replyCapacity, TInteractContainer* container)
{
    return ExchangeFrame(request, reply, requestLength, replyCapacity, container, nullptr);
}

int32_t ComPortChanelHelper::ExchangeFrame(const uint8_t* request, uint8_t* reply, int32_t requestLength,
                                           int32_t replyCapacity, TInteractContainer* container,
                                           const TReplyJudge& judge)
{
    int32_t received = 0;
    {
        TCriticalSectionEx::CAuto guard(Lock);
        // The probe lives only for this exchange: the container is the
        // calling operation's.
        struct TProbeScope {
            comprt::ComPort& port;
            ~TProbeScope() { port.Cancelled = nullptr; }
        } scope{Port};
        Port.Cancelled = CancelProbe(container);
        try {
            if (!Port.IsOpen())
                throw Exception(kNotOpenText);
            try {
                received = Transfer(request, reply, requestLength, std::max(replyCapacity, 0), judge);
            } catch (const comprt::EDeviceGone& error) {
                LoseLine(error.Message());
            }
        } catch (const EChanelLost&) {
            // The lamps already show the closed channel.
            throw;
        } catch (const std::exception& error) {
            PostIndicator(kIndicatorFailed);
            throw Exception(error.what());
        }
    }
    Sleep(1);
    return received;
}

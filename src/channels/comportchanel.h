#pragma once
// ComPortChanelHelper: the channel for a meter on a serial line, directly
// (RS-232, RS-485 through a converter) or through a Hayes-compatible
// dial-up modem that it drives with AT commands.

#include "channels/chanelhelper.h"
#include "channels/moxaport.h"

#include <cstdint>
#include <string>

struct TComPortChanelParams {
    std::string ComPortName = "COM1";
    std::string PhoneNumber;
    int32_t Speed = 19200;
    int32_t NetAddr = 0;
    uint8_t Parity = 0;
    bool ModemConnection = false;

    // Each value separately; a missing or wrongly typed one takes its
    // default (empty name, 19200, 0, empty number, no modem).
    void Load(const std::string& keyPath);
    // The five stored values (Parity is not stored).
    void Save(const std::string& keyPath) const;
};

class ComPortChanelHelper : public TChanelHelperBase {
public:
    explicit ComPortChanelHelper(const std::string& keyPath = {});
    ~ComPortChanelHelper() override;

    void Open(TInteractContainer* container) override;
    void Close(TInteractContainer* container) override;
    bool IsOpen() override;
    void SetTimeouts(int32_t totalMs, int32_t intervalMs, TInteractContainer* container) override;
    // Without a judge a reply ends at its first silence of the interval
    // time-out, or when the capacity is full.
    int32_t Exchange(const uint8_t* request, uint8_t* reply, int32_t requestLength, int32_t replyCapacity,
                     TInteractContainer* container) override;
    // Before the request goes out the line must be quiet; an exact copy of
    // the request (the echo of an RS-485 converter) is passed over; bytes
    // that do not answer the request are discarded and the wait goes on
    // within the time-out.
    int32_t ExchangeFrame(const uint8_t* request, uint8_t* reply, int32_t requestLength,
                          int32_t replyCapacity, TInteractContainer* container,
                          const TReplyJudge& judge) override;
    int32_t ChanelKind() const override { return ckComPort; }
    std::string ChanelName() const override { return Params.ComPortName; }

    TComPortChanelParams Params;
    comprt::ComPort Port;
    bool ModemConnected = false;
    std::string KeyPath;

    // Pacing of the modem dialogue: the read time-out the port opens with
    // (each modem reply is one read), the limit from the dial command to
    // "CONNECT", and the guard time around the escape "+++".
    uint32_t ModemReadTimeoutMs = 1000;
    uint32_t DialTimeoutMs = 100000;
    uint32_t EscapeGuardMs = 1500;

    // The quiet line before each request: at least QuietMs (and four
    // character times) and, while QuietAfterFailure is set, after a failed
    // exchange as long as it waited. The scan makes both short: its judge
    // tells each address's reply apart, so a late reply cannot mislead it.
    int64_t QuietMs = 20;
    bool QuietAfterFailure = true;

    // The time `bytes` take on the line at the port's speed, 10 bit times
    // each, in ms rounded up.
    int64_t WireMs(int32_t bytes) const;

private:
    int32_t Transfer(const uint8_t* request, uint8_t* reply, int32_t requestLength, int32_t replyCapacity,
                     const TReplyJudge& judge);
    // Reads and drops until nothing has arrived for `quietMs`, for at most
    // `boundMs`; the number of bytes dropped.
    int32_t WaitQuietLine(int64_t quietMs, int64_t boundMs);
    // Looks for the modem's "NO CARRIER" in the bytes just read, with the
    // end of the bytes read before them.
    void WatchCarrier(const uint8_t* bytes, int32_t count);
    // Closes the port of a line that is gone and raises EChanelLost.
    [[noreturn]] void LoseLine(const std::string& text);
    void DialModem(TInteractContainer* container);
    void CheckDialCancel(TInteractContainer* container);
    void SendText(const std::string& text);
    // What the modem sends within `waitMs`: from its first byte to a pause
    // of 50 ms; empty when nothing came. A failing device raises its error.
    std::string ReadModemText(int64_t waitMs);

    // Exchanges still to begin with the long quiet wait: set after a failed
    // exchange, so that a late reply cannot be taken for the next request's.
    int32_t suspect_ = 0;
    int64_t suspectQuietMs_ = 0;
    std::string carrierTail_;
};

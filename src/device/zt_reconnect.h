#pragma once
// Keeping the link: after the line broke (a device unplugged, a gateway
// restarted, a modem's carrier lost) the same channel is opened again on a
// growing schedule, with a countdown, until it opens or the user stops it;
// the meter that answers is then identified and compared with the one the
// session worked with. Only the same meter lets the session go on; an
// operation the break interrupted is never resumed by it.

#include "device/zt_helper.h"
#include "engine/processthread.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Which meter a session works with: its model and factory number.
struct ZT_MeterKeyStruct {
    bool Known = false;
    std::string Model;
    uint32_t Serial = 0;
    bool operator==(const ZT_MeterKeyStruct&) const = default;
};

// The identified meter of the device model (its serial number as last
// read); not Known before an identification. Takes the data lock.
ZT_MeterKeyStruct CurrentMeterKey(ZT_Helper& device);
// "ZT-A, заводской номер 12345678".
std::string MeterKeyText(const ZT_MeterKeyStruct& key);

struct ZT_ReconnectSetup {
    // The wait before each attempt; the last one repeats.
    std::vector<int32_t> DelaysMs{1000, 2000, 4000, 8000, 15000, 30000};
    // 0: no limit (until it succeeds or is cancelled).
    int32_t MaxAttempts = 0;
    // GetTickCount64 after which no further attempt is made; 0: none.
    uint64_t DeadlineTick = 0;
};

// The wait before attempt `attempt` (1, 2, ...).
int32_t ReconnectDelayMs(const ZT_ReconnectSetup& setup, int32_t attempt);

// "Повторное открытие канала через 3 с (попытка 2)".
std::string CountdownText(int32_t secondsLeft, int32_t attempt);

// Opens the device model's channel again until it opens and the meter
// answers its identification: waits each delay of the schedule, telling
// the countdown hook its text once a second, asks the cancel flag at least every
// 50 ms, and logs each failed attempt with its reason. Returns when the
// meter that answers is `expected` (or `expected` is not Known). Raises
// when it is another meter (the channel is closed again and the device
// model cleared, so that nothing of the other meter's session is written to
// it), when cancelled ("Повторное открытие канала прекращено") and when
// the attempts or the time ran out.
// `say` takes the lines for the log (each failed attempt, the outcome);
// without it they go to the channel's log.
struct ZT_ReconnectHooks {
    std::function<void(const std::string&)> Countdown;
    std::function<void(const std::string&)> Say;
};
void ReconnectMeter(ZT_Helper* device, const ZT_MeterKeyStruct& expected, const ZT_ReconnectSetup& setup,
                    TInteractContainer* container, const ZT_ReconnectHooks& hooks);

// The text when another meter answers after the line was opened again.
std::string OtherMeterText(const ZT_MeterKeyStruct& expected, const ZT_MeterKeyStruct& found);

// ReconnectMeter as an operation: the countdown goes to the window as the
// record's data text.
class ZT_ReconnectAlgorithm : public ProcessAlgorithm {
public:
    ZT_ReconnectAlgorithm(ZT_Helper* device, const ZT_MeterKeyStruct& expected, TInteractContainer* container,
                          ZT_ReconnectSetup setup = {});
    void Execute() override;
    ZT_Helper* Device;
    ZT_MeterKeyStruct Expected;
    ZT_ReconnectSetup Setup;
};

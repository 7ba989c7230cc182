/*
 * Reopens a broken channel and checks that the same meter answers. ReconnectMeter loops over
 * attempts: it waits out the schedule's delay in short slices, checking for cancel and the
 * deadline, then reopens the channel, identifies the meter and reads its serial number, and
 * compares the resulting key with the expected one. The helper functions build the key and the
 * texts and pick each delay from the schedule. ZT_ReconnectAlgorithm runs ReconnectMeter as an
 * operation whose hooks feed the window.
 */
#include "device/zt_reconnect.h"

#include "util/sysutil.h"

#include <algorithm>

namespace {

const char* const kStoppedText = "Повторное открытие канала прекращено";
constexpr int64_t kCancelSliceMs = 50;

} // namespace

// Identity() takes the data lock itself, so it is called before the locker is constructed; the
// serial number is then read from the image under the lock.
ZT_MeterKeyStruct CurrentMeterKey(ZT_Helper& device)
{
    if (!device.IsIdentified())
        return {};
    const ZT_IdentityStruct identity = device.Identity();
    TDeviceHelperLocker locker(device);
    return {true, identity.ModelName, device.Get(ZT_namespace::ZT_Fields::SerialNumber)};
}

std::string MeterKeyText(const ZT_MeterKeyStruct& key)
{
    if (!key.Known)
        return "прибор не опознан";
    // The serial is zero-padded to eight digits: 1234 gives "00001234".
    return Format("%s, заводской номер %08u", key.Model.c_str(), unsigned(key.Serial));
}

int32_t ReconnectDelayMs(const ZT_ReconnectSetup& setup, int32_t attempt)
{
    if (setup.DelaysMs.empty())
        return 0;
    // Attempts below 1 count as 1, and past the end of the list the last delay repeats. With the
    // default schedule, attempt 3 waits 4000 ms and attempt 10 waits 30000 ms. Negative delays
    // become 0.
    const size_t index = std::min<size_t>(size_t(std::max(attempt, 1) - 1), setup.DelaysMs.size() - 1);
    return std::max(setup.DelaysMs[index], 0);
}

std::string CountdownText(int32_t secondsLeft, int32_t attempt)
{
    return Format("Повторное открытие канала через %d с (попытка %d)", int(secondsLeft), int(attempt));
}

std::string OtherMeterText(const ZT_MeterKeyStruct& expected, const ZT_MeterKeyStruct& found)
{
    return "После повторного открытия канала ответил другой прибор: " + MeterKeyText(found) + " (был " +
           MeterKeyText(expected) +
           "). Канал закрыт, опрос и запись не продолжены; чтобы работать с этим прибором, откройте канал "
           "снова";
}

void ReconnectMeter(ZT_Helper* device, const ZT_MeterKeyStruct& expected, const ZT_ReconnectSetup& setup,
                    TInteractContainer* container, const ZT_ReconnectHooks& hooks)
{
    TChanelHelperBase* chanel = device->GetChanel();
    if (!chanel)
        throw Exception("Канал связи не выбран");
    auto say = [&](const std::string& text) {
        if (hooks.Say)
            hooks.Say(text);
        else
            device->Report(text, container);
    };
    auto stopIfAsked = [&] {
        if (CancelRequested(container))
            throw Exception(kStoppedText);
        if (setup.DeadlineTick != 0 && GetTickCount64() >= setup.DeadlineTick)
            throw Exception("Повторное открытие канала прекращено: время истекло");
    };
    auto closeQuietly = [&] {
        try {
            chanel->Close(container);
        } catch (const std::exception&) {
        }
    };
    for (int32_t attempt = 1;; ++attempt) {
        // With MaxAttempts 3, the fourth pass raises before waiting.
        if (setup.MaxAttempts > 0 && attempt > setup.MaxAttempts)
            throw Exception(Format("Канал не открыт после %d попыток", int(setup.MaxAttempts)));
        const uint64_t due = GetTickCount64() + uint64_t(ReconnectDelayMs(setup, attempt));
        int64_t shown = -1;
        for (;;) {
            stopIfAsked();
            const uint64_t now = GetTickCount64();
            if (now >= due)
                break;
            // Rounded up, so 2500 ms left shows 3 s. The hook is told only when the shown value
            // changes, and each sleep lasts at most 50 ms, so cancel and the deadline are checked
            // that often.
            const int64_t seconds = int64_t((due - now + 999) / 1000);
            if (seconds != shown && hooks.Countdown)
                hooks.Countdown(CountdownText(int32_t(seconds), attempt));
            shown = seconds;
            Sleep(uint32_t(std::min<uint64_t>(due - now, kCancelSliceMs)));
        }
        if (hooks.Countdown)
            hooks.Countdown(Format("Повторное открытие канала (попытка %d)", int(attempt)));
        try {
            chanel->Reopen(container);
            if (!chanel->IsOpen())
                throw Exception("канал не открыт");
        } catch (const Exception& error) {
            // Checked before logging, so that a cancel or the deadline ends the loop instead of
            // starting another attempt.
            stopIfAsked();
            say(Format("Попытка %d: ", int(attempt)) + error.Message());
            continue;
        }
        // The line is up again; whether the meter is, its answer tells.
        try {
            device->IdentifyDevice(container, 2);
            // Refreshes the serial number in the image, so the key compared below is the answering
            // meter's and not the one from before the break.
            device->ReadRegisters(ZT_namespace::ZT_Fields::SerialNumber.Register, 2, container, 2);
        } catch (const Exception& error) {
            // The line opened but the meter stayed silent: the channel is closed again and marked
            // as lost before the next attempt.
            closeQuietly();
            chanel->LinkLost = true;
            stopIfAsked();
            say(Format("Попытка %d: канал открыт, но прибор не ответил: ", int(attempt)) + error.Message());
            continue;
        }
        chanel->LinkLost = false;
        device->SetIdentificationChanged(true);
        const ZT_MeterKeyStruct found = CurrentMeterKey(*device);
        // An expected key that is not Known accepts whichever meter answers.
        if (expected.Known && found != expected) {
            // Nothing of the other meter's session may reach this one.
            closeQuietly();
            device->Reset();
            throw Exception(OtherMeterText(expected, found));
        }
        say("Связь восстановлена: " + MeterKeyText(found));
        return;
    }
}

ZT_ReconnectAlgorithm::ZT_ReconnectAlgorithm(ZT_Helper* device, const ZT_MeterKeyStruct& expected,
                                             TInteractContainer* container, ZT_ReconnectSetup setup)
    : ProcessAlgorithm(container), Device(device), Expected(expected), Setup(std::move(setup))
{
}

void ZT_ReconnectAlgorithm::Execute()
{
    ZT_ReconnectHooks hooks;
    // Countdown texts go to the window as the record's data text.
    hooks.Countdown = [this](const std::string& text) { PostData(text); };
    hooks.Say = [this](const std::string& text) {
        QueueMessage(Container, text);
        // Shown at once, not only with the next countdown tick.
        const TInteractLock lock(Container, true);
        if (TInteract* record = lock.Record())
            record->Changed = 1;
    };
    ReconnectMeter(Device, Expected, Setup, Container, hooks);
}

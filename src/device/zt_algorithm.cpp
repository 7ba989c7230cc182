/*
 * Holds the algorithms that a ProcessAlgorithm runs on a ZT_Helper device: plain register reads
 * and writes, multi-block operations and two polling loops. Reads first call IdentifyForRead,
 * which identifies the device once. Writes either go through WriteConfirmed or walk WriteAllSteps,
 * collecting block names so that a failure reports what was written and what was not sent. The
 * polling loops mark new data in the container's record under its lock and then wait a number of
 * 10-tick sleeps taken from that record's Progress, checking for cancel on each tick. These loops
 * have no exit of their own and leave only by an exception that they do not catch.
 */
#include "device/zt_algorithm.h"

#include "util/sysutil.h"

#include <algorithm>

int32_t PollTicks(int32_t progress)
{
    // A progress of 0 gives 3 ticks and 500 gives 200, so a poll never spins and never waits
    // indefinitely.
    return std::clamp(progress, 3, 200);
}

void IdentifyForRead(ZT_Helper* device, TInteractContainer* container)
{
    // Identification and the serial-number read happen only once, while the device is still
    // unidentified.
    if (device->IsIdentified())
        return;
    device->IdentifyDevice(container, 1);
    device->ReadRegisters(ZT_namespace::ZT_Fields::SerialNumber.Register, 2, container, 2);
    device->SetIdentificationChanged(true);
}

namespace {

// Marks new data for the window and takes the poll interval it left.
int32_t SignalData(TInteractContainer* container, int32_t previous)
{
    if (!container)
        return previous;
    const TInteractLock lock(container, true);
    // The record is read and changed only while the lock is held; with no record, the previous
    // interval stays.
    if (TInteract* record = lock.Record()) {
        record->SetDataReady(true);
        return record->Progress;
    }
    return previous;
}

void WaitTicks(TInteractContainer* container, int32_t ticks)
{
    // Cancel is checked after every tick, so a cancel is noticed within one Sleep(10) rather than
    // after the whole wait.
    for (int32_t i = 0; i < ticks; ++i) {
        Sleep(10);
        CheckCancel(container, "");
    }
}

} // namespace

ZT_ReadModbusRegAlgorithm::ZT_ReadModbusRegAlgorithm(int32_t first, int32_t count, ZT_Helper* device,
                                                     TInteractContainer* container, bool quiet)
    : ProcessAlgorithm(container), First(first), Count(count), Device(device)
{
    Quiet = quiet;
}

void ZT_ReadModbusRegAlgorithm::Execute()
{
    IdentifyForRead(Device, Container);
    Device->ReadRegisters(First, Count, Container, 2);
}

ZT_WriteModbusRegAlgorithm::ZT_WriteModbusRegAlgorithm(int32_t first, int32_t count, ZT_Helper* device,
                                                       TInteractContainer* container)
    : ProcessAlgorithm(container), First(first), Count(count), Device(device)
{
}

std::string InterruptedWriteText(const std::string& failed, const std::string& reason,
                                 const std::vector<std::string>& written, const std::vector<std::string>& notSent)
{
    auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "" : ", ") + name;
        // An empty list prints this word instead of leaving a blank between the separators.
        return text.empty() ? std::string("нет") : text;
    };
    // For example, a failure at "B" with written {"A"} and nothing left gives "...\"B\": reason.
    // Записаны до него: A. Не отправлены: нет.".
    return "Запись прервана на блоке \"" + failed + "\": " + reason + ". Записаны до него: " + list(written) +
           ". Не отправлены: " + list(notSent) + ".";
}

void WriteConfirmed(ZT_Helper* device, int32_t first, int32_t count, TInteractContainer* container,
                    int32_t attempts)
{
    // A meter of an unknown version is never written to.
    if (!device->IsIdentified() && !device->IdentifyDevice(container, 1))
        throw Exception("Неизвестная версия прибора: запись не выполнена");
    // A write that returns false becomes an exception, so callers see only success or a throw.
    if (!device->WriteRegisters(first, count, container, attempts))
        throw Exception("Прибор не подтвердил запись");
}

void ZT_WriteModbusRegAlgorithm::Execute()
{
    WriteConfirmed(Device, First, Count, Container, 1);
}

ZT_MultiReadWriteAlgorithm::ZT_MultiReadWriteAlgorithm(int32_t operation, ZT_Helper* device,
                                                       TInteractContainer* container, bool quiet)
    : ProcessAlgorithm(container), Operation(operation), Device(device)
{
    Quiet = quiet;
}

void ZT_MultiReadWriteAlgorithm::ReadInPieces(int32_t first, int32_t count)
{
    // A count of zero or less reads nothing, and the last piece is the remainder: were kReadPiece
    // 100, a count of 250 would read 100, 100 and then 50.
    while (count > 0) {
        int32_t piece = std::min(count, kReadPiece);
        Device->ReadRegisters(first, piece, Container, 2);
        first += piece;
        count -= piece;
    }
}

void ZT_MultiReadWriteAlgorithm::Execute()
{
    IdentifyForRead(Device, Container);
    switch (Operation) {
    case kReadServiceOperation:
        Device->ReadRegisters(30133, 64, Container, 2);
        Device->ReadRegisters(40401, 16, Container, 2);
        break;
    case kReadIdentificationOperation:
        Device->ReadRegisters(30001, 20, Container, 2);
        Device->ReadRegisters(40001, 41, Container, 2);
        break;
    case kReadAllOperation:
        ReadInPieces(ZT_namespace::kInputBase, ZT_namespace::kInputCount);
        ReadInPieces(ZT_namespace::kHoldingBase, ZT_namespace::kHoldingReadAllCount);
        break;
    case kWriteAllOperation: {
        std::vector<std::string> written;
        for (size_t n = 0; n < std::size(WriteAllSteps); ++n) {
            const ZT_WriteStepStruct& step = WriteAllSteps[n];
            try {
                // Write-all goes on with a meter of an unknown version (the
                // reads do as well); a reply that does not confirm a block
                // ends it as any failure does.
                if (!Device->WriteRegisters(step.First, step.Count, Container, 2))
                    throw Exception("Прибор не подтвердил запись");
            } catch (const Exception& error) {
                // Only the steps after n go into rest; the failed step is named separately.
                std::vector<std::string> rest;
                for (size_t k = n + 1; k < std::size(WriteAllSteps); ++k)
                    rest.push_back(WriteAllSteps[k].Name);
                throw Exception(InterruptedWriteText(step.Name, error.Message(), written, rest));
            }
            // The report is made and the name recorded only after a confirmed block, so written
            // holds exactly the blocks before the failing one.
            Device->Report(step.Message, Container);
            written.push_back(step.Name);
        }
        break;
    }
    // An unknown operation does nothing beyond the identification.
    default:
        break;
    }
}

ZT_ObservationAlgorithm::ZT_ObservationAlgorithm(ZT_Helper* device, TInteractContainer* container)
    : ProcessAlgorithm(container), Device(device)
{
}

void ZT_ObservationAlgorithm::Execute()
{
    int32_t interval = 0;
    for (;;) {
        bool read = false;
        try {
            read = Device->ReadObservation(Container, 1);
        } catch (const Exception&) {
            // The live view keeps polling through a bad line.
        }
        if (read)
            interval = SignalData(Container, interval);
        // A failed read keeps the last interval, so the pace does not change while the line is
        // bad.
        WaitTicks(Container, PollTicks(interval));
    }
}

ZT_AdcSignalAlgorithm::ZT_AdcSignalAlgorithm(ZT_Helper* device, TInteractContainer* container)
    : ProcessAlgorithm(container), Device(device)
{
}

void ZT_AdcSignalAlgorithm::Execute()
{
    int32_t interval = 0;
    for (;;) {
        bool any = false;
        bool failed = false;
        try {
            for (int32_t part = 0; part < 3; ++part) {
                if (part > 0)
                    Sleep(10);
                // The device call comes before "|| any", so every part is read even after an
                // earlier part returned true.
                any = Device->ReadAdcSignal(part, Container, 1) || any;
            }
        } catch (const Exception&) {
            failed = true;
        }
        // An exception in any part drops this cycle's signal, even when earlier parts read data.
        if (!failed && any)
            interval = SignalData(Container, interval);
        WaitTicks(Container, PollTicks(interval));
    }
}

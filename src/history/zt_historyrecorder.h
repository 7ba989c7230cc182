#pragma once
// ZT_HistoryRecorder: what the program's workspace records as its
// operations end. Called on the window thread with the operation's tag, it
// copies the identity and the words under the data lock and hands the
// recording to a ZT_HistoryQueue, so the window never waits for the store:
// the identification of a meter met for the first time in this run, a
// snapshot after read-all and after every read of a settings block, every
// write of a block and write-all with its outcome.

#include "history/zt_historydevice.h"
#include "history/zt_historyqueue.h"

#include <map>
#include <optional>

namespace ZT_History {

class ZT_HistoryRecorder {
public:
    ZT_HistoryRecorder(std::string path, TVisitStruct visit);

    // The line and address the next records name.
    void SetVisit(TVisitStruct visit);
    // After an operation with `tag` ended, `ok` when it completed.
    void OperationEnded(ZT_Helper& device, int32_t tag, bool ok);
    // After a write of chosen blocks (a restore) ended, `ok` when confirmed.
    void Wrote(ZT_Helper& device, const std::vector<std::pair<uint16_t, uint16_t>>& ranges, bool ok);
    // A configuration file saved or opened: its path and content.
    void File(ZT_Helper& device, bool saved, const std::string& path, const std::string& content);
    // A calibration session of the workbench: the packet's name and file
    // text and `outcome`: "not written" when the coefficients went to the
    // calibration page, "confirmed" or "failed" after that page's write,
    // then with the calibration block's words after (the model's) and
    // before (as last seen on the meter).
    void Calibration(ZT_Helper& device, const std::string& name, const std::string& packet,
                     const std::string& outcome);
    ZT_HistoryQueue& Queue() { return queue_; }
    // The words the meter was last seen to hold in this run (register →
    // value): read, or written and confirmed.
    const std::map<uint16_t, uint16_t>& KnownWords() const { return known_; }

private:
    // The event's common part, with the identification posted first for a
    // meter new to this run; none for a meter not identified.
    std::optional<TEventStruct> Base(ZT_Helper& device, TMeterKeyStruct& key);
    void Post(const TMeterKeyStruct& key, TEventStruct event);
    void Record(ZT_Helper& device, const std::vector<std::pair<uint16_t, uint16_t>>& reads,
                const std::vector<std::pair<uint16_t, uint16_t>>& writes, bool ok);
    ZT_HistoryQueue queue_;
    TVisitStruct visit_;
    std::optional<TMeterKeyStruct> last_;
    std::map<uint16_t, uint16_t> known_;
};

// The register ranges an operation with `tag` reads into a snapshot or
// writes; empty when it does neither.
std::vector<std::pair<uint16_t, uint16_t>> SnapshotRanges(int32_t tag);
std::vector<std::pair<uint16_t, uint16_t>> WriteRanges(int32_t tag);

} // namespace ZT_History

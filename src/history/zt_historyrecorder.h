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

#include <optional>

namespace ZT_History {

class ZT_HistoryRecorder {
public:
    ZT_HistoryRecorder(std::string path, TVisitStruct visit);

    // The line and address the next records name.
    void SetVisit(TVisitStruct visit);
    // After an operation with `tag` ended, `ok` when it completed.
    void OperationEnded(ZT_Helper& device, int32_t tag, bool ok);
    ZT_HistoryQueue& Queue() { return queue_; }

private:
    ZT_HistoryQueue queue_;
    TVisitStruct visit_;
    std::optional<TMeterKeyStruct> last_;
};

// The register ranges an operation with `tag` reads into a snapshot or
// writes; empty when it does neither.
std::vector<std::pair<uint16_t, uint16_t>> SnapshotRanges(int32_t tag);
std::vector<std::pair<uint16_t, uint16_t>> WriteRanges(int32_t tag);

} // namespace ZT_History

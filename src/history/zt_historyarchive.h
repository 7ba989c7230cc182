#pragma once
// The archive reading that keeps what it reads: every record goes into the
// meter's history (once, by ring index and time stamp), and a reading of a
// kind the history holds up to some point asks the meter only for the
// records after it. Whether the ring still continues the held records is
// checked before: the same last index, the held head between the meter's
// tail and head, and a date search for the day of the last held record
// that lands on a held record of that day. A ring that was cleared or has
// run past the held records is read from its tail as usual. After the
// reading the pages get the whole archive of the kind from the history.

#include "device/zt_core.h"
#include "history/zt_historydevice.h"

#include <array>

namespace ZT_History {

// What a reading did for each kind, for the caller to tell the user.
struct TArchiveKindResultStruct {
    bool Read = false;
    bool Continued = false;   // only the records after the held ones were asked for
    int32_t Requested = 0;    // records asked of the meter
    int32_t Added = 0;        // records new to the history
    int32_t Shown = 0;        // records the pages got
    TDateTime FirstRead = 0;  // when the oldest shown record was read
    TDateTime LastRead = 0;
};
struct TArchiveResultStruct {
    bool Recorded = false;
    std::string Problem; // why the history was not written, when it was not
    std::array<TArchiveKindResultStruct, 7> Kinds{};
};

class ZT_HistoryArchiveAlgorithm : public ZT_ReadArchiveAlgorithm {
public:
    // `store` and `result` belong to the caller and outlive the reading.
    // `incremental` false reads as ZT_ReadArchiveAlgorithm does and only
    // records. A period reading (date search) is never incremental and
    // shows what it read.
    ZT_HistoryArchiveAlgorithm(ZT_ReadArchiveDataSetup setup, ZT_Helper* device, TInteractContainer* container,
                               ZT_HistoryStore* store, TVisitStruct visit, bool incremental,
                               TArchiveResultStruct* result);
    void Execute() override;

protected:
    void AdjustPlan(ZT_namespace::TArchivePlanStruct& plan) override;

private:
    bool Continues(const ZT_namespace::TArchivePlanStruct& plan, int32_t heldHead);
    void Keep();

    ZT_HistoryStore* Store;
    TVisitStruct Visit;
    bool Incremental;
    TArchiveResultStruct* Result;
    int64_t meter_ = 0;
    bool continuing_ = false; // the plans may continue held records
    std::array<bool, 7> continued_{};
    std::array<bool, 7> overlap_{}; // the plan starts at the last held record

    std::array<int32_t, 7> heldHead_{};
};

} // namespace ZT_History

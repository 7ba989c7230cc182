#pragma once
// The meter's history on the command line: what the meter commands record
// into the store (unless --no-history), and the offline commands that show
// it: history list, show, diff and export.

#include "cli/clisession.h"
#include "history/zt_historydevice.h"

#include <memory>
#include <string>
#include <vector>

namespace zt_cli {

// The history of one run of a meter command. A store that cannot be opened
// is reported once on standard error and the command goes on without it;
// so does a failed recording.
class TCliHistory {
public:
    TCliHistory(bool enabled, const TCliLineOptions& line);

    // Null when the history is off or could not be opened.
    ZT_History::ZT_HistoryStore* Store() { return store_.get(); }
    const ZT_History::TVisitStruct& Visit() const { return visit_; }

    // Each records only for an identified meter, the identification once
    // per run (before any other record).
    void Identified(ZT_Helper& device);
    void Snapshot(ZT_Helper& device);
    void Write(ZT_Helper& device, const std::vector<std::pair<uint16_t, uint16_t>>& ranges, bool confirmed,
               const std::string& step);
    void RawWrite(const ZT_History::TMeterKeyStruct& key, uint16_t first, const std::vector<uint16_t>& values,
                  bool confirmed);
    void File(ZT_Helper& device, bool saved, const std::string& path, const std::string& content);

private:
    template <class F> void Try(F&& record);
    std::unique_ptr<ZT_History::ZT_HistoryStore> store_;
    ZT_History::TVisitStruct visit_;
    bool identified_ = false;
};

// zt-cli history ACTION [SERIAL] [A B] [--csv FILE]: the text to print.
// Raises Exception for an unknown meter or event and for a usage error
// (`usage` set then).
struct THistoryCommand {
    std::string Action; // list, show, diff, export
    std::vector<std::string> Arguments;
    std::string Csv; // export: the file ("-" or empty: standard output)
};
std::string RunHistory(ZT_History::ZT_HistoryStore& store, const THistoryCommand& command);

// The lines of one event on the time line, with the fields a write changed.
std::string EventText(const ZT_History::TEventStruct& event);

} // namespace zt_cli

#pragma once
// THistoryForm: "История прибора", the meters' history in a window. A meter
// of the store is chosen (the connected one when given); its time line shows
// every identification, snapshot, write, file and archive reading; two
// chosen snapshots (or one snapshot and the meter now, or a write's words
// before and after) are compared field by field with the register map's
// names and the texts of its lists and bits. The window only reads the
// store; what the program records goes through its recording queue.

#include "history/zt_historystore.h"

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QTableWidget;

class THistoryForm : public QDialog {
    Q_OBJECT
public:
    explicit THistoryForm(QWidget* parent = nullptr);
    ~THistoryForm() override;

    // Opens the store at `path` and shows its meters, choosing the one with
    // `serial` when given. A store that cannot be opened is said in the
    // window's status line.
    void Load(const std::string& path, std::optional<uint32_t> serial = std::nullopt);
    // The connected meter's settings words now (register → value), for a
    // comparison of one snapshot with the meter; empty when not connected.
    std::function<std::map<uint16_t, uint16_t>()> CurrentWords;

private:
    void MeterBoxChange();
    void RefreshClick();
    void CompareClick();
    std::vector<int64_t> SelectedEvents() const;

    std::unique_ptr<ZT_History::ZT_HistoryStore> store_;
    std::vector<ZT_History::TMeterRowStruct> meters_;
    std::vector<ZT_History::TEventStruct> events_;
    std::string path_;
    QComboBox* MeterBox = nullptr;
    QTableWidget* TimeLine = nullptr;
    QTableWidget* CompareTable = nullptr;
    QLabel* StatusLabel = nullptr;
};

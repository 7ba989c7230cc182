#pragma once
// TArchiveParam: the page "Архивы". The user checks which of the four
// periodic archives to read and whether the whole ring or a period of days;
// each archive shows in its own table of sixteen columns, one row per
// record. A key pressed on a row writes the record's alarm details to the
// exchange log.

#include "archives/archivepageframe.h"

#include <array>
#include <optional>
#include <vector>

class QCheckBox;
class QDateEdit;
class QRadioButton;
class QTabWidget;

class TArchiveParam : public TArchivePageFrame {
    Q_OBJECT
public:
    explicit TArchiveParam(QWidget* parent = nullptr);

    // The reading's setup from the check boxes and the period choice.
    ZT_ReadArchiveDataSetup ReadSetup() const;

    void GetArchiveClick();
    void AllArchiveReadClick();
    void PeriodArchiveReadClick();
    // The alarm details of the current row of the table of `kind`.
    void ArchiveKeyPress(int kind);
    // Takes the records of the completed reading and fills the tables.
    void FillFromDevice(ZT_Helper& device);
    // Fills the table of `kind` from its records (those within the period
    // when the last reading of that kind was by period) and keeps them as
    // its copy.
    void ShowRecords(int kind, const std::vector<ZT_namespace::ArchiveStruct>& records);
    void RefreshPage() override;

    TExportSource ExportSource() const override;
    // The page's copy of the records of `kind` (those its table shows).
    const std::vector<ZT_namespace::ArchiveStruct>& Records(int kind) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Position of a kind among the page's four (interval, hourly, daily,
    // monthly); -1 for another kind.
    static int Slot(int kind);

    QRadioButton *AllArchiveRead, *PeriodArchiveRead;
    QDateEdit *ArchiveTimeBegin, *ArchiveTimeEnd;
    QCheckBox *IntervalCheckBox, *HourCheckBox, *DayCheckBox, *MonthCheckBox;
    QTabWidget* ArchivePageControl;
    std::array<TGoodTable*, 4> Tables{};
    std::array<std::vector<ZT_namespace::ArchiveStruct>, 4> Copies;
    // The reading started last: the kinds it reads and its period (none: the
    // whole ring). Its completion applies the period to those kinds only;
    // the tables of the other kinds keep the period they were read with.
    std::vector<uint32_t> PendingKinds;
    std::optional<ZT_namespace::TPeriodStruct> Pending;
    std::array<std::optional<ZT_namespace::TPeriodStruct>, 4> Shown;
    // The meter and the time of each table's last reading.
    std::array<ZT_namespace::TArchiveSourceStruct, 4> Sources;
};

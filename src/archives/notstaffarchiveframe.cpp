/*
 * Alarm journal page: reads the alarm journal kind, keeps its raw records, and shows the events
 * they expand to under the mask chosen in the bit combo box. FillFromDevice copies the records
 * under the device lock, and Fill rebuilds Shown and the grid. A mask change calls Fill alone, so
 * only the filtering is redone. The export rebuilds its table from the same records and mask.
 */
#include "archives/notstaffarchiveframe.h"

#include "controls/biteditcombobox.h"
#include "controls/goodtable.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ZT_namespace;

TNotStaffArchive::TNotStaffArchive(QWidget* parent) : TArchivePageFrame(parent)
{
    setObjectName("NotStaffArchive");
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(GetArchive);
    top->addWidget(ArchiveProgressBar, 1);
    top->addWidget(FullRead);
    root->addLayout(top);

    auto* mask = new QHBoxLayout;
    auto* label = new QLabel(QString::fromUtf8("Отображение в журнале НС"), this);
    label->setObjectName("NotStaffMaskLabel");
    NotStaffMaskBitEdit = new TBitEditComboBox(this);
    NotStaffMaskBitEdit->setObjectName("NotStaffMaskBitEdit");
    NotStaffMaskBitEdit->SetItems({QString::fromUtf8("Аппаратные НС"), QString::fromUtf8("Флаги режимов работы"),
                                   QString::fromUtf8("Системные НС")});
    // Flags 7 have the low three bits set, one bit for each of the three items listed above.
    NotStaffMaskBitEdit->SetBitFlags(7);
    NotStaffMaskBitEdit->setFixedSize(90, 21);
    mask->addWidget(label);
    mask->addWidget(NotStaffMaskBitEdit);
    mask->addStretch(1);
    root->addLayout(mask);

    NotStaffTable = new TGoodTable(this);
    NotStaffTable->setObjectName("NotStaffTable");
    SetupTable(NotStaffTable, AlarmJournalColumns());
    root->addWidget(NotStaffTable, 1);

    connect(GetArchive, &QPushButton::clicked, this, [this] { GetArchiveClick(); });
    connect(NotStaffMaskBitEdit, &TBitEditComboBox::changed, this, [this] { NotStaffMaskBitEditChange(); });
}

void TNotStaffArchive::GetArchiveClick()
{
    ZT_ReadArchiveDataSetup setup;
    setup.Kinds = {uint32_t(kAlarmJournal)};
    setup.KindMask = 1 << kAlarmJournal;
    StartReading(AlarmJournalRead, setup);
}

void TNotStaffArchive::RefreshPage()
{
    if (PageHost)
        FillFromDevice(PageHost->Device());
}

void TNotStaffArchive::FillFromDevice(ZT_Helper& device)
{
    {
        TDeviceHelperLocker locker(device);
        // The raw records are kept rather than rows, so a later mask change can filter them again.
        Records = device.JournalVector(kAlarmJournal);
    }
    Source = ArchiveSource(device, Now());
    Fill();
}

void TNotStaffArchive::NotStaffMaskBitEditChange()
{
    Fill();
}

void TNotStaffArchive::Fill()
{
    // The grid gets one row per event in Shown, in the same order, which is what Events() relies
    // on.
    Shown = AlarmEvents(Records, uint32_t(NotStaffMaskBitEdit->BitFlags()));
    std::vector<TArchiveRowStruct> rows;
    rows.reserve(Shown.size());
    for (const NotStaffPreDecodedStruct& event : Shown)
        rows.push_back(AlarmRow(event));
    FillTable(NotStaffTable, rows);
}

TArchivePageFrame::TExportSource TNotStaffArchive::ExportSource() const
{
    // The mask is read at this call and captured together with copies of the records and source,
    // so a later change of mask or a new reading leaves this export as it was when asked. No table
    // is exported when the mask leaves no rows.
    return [records = Records, source = Source, mask = uint32_t(NotStaffMaskBitEdit->BitFlags())] {
        std::vector<TArchiveTableStruct> tables;
        TArchiveTableStruct table = AlarmJournalTable(records, mask);
        table.Source = source;
        if (!table.Rows.empty())
            tables.push_back(std::move(table));
        return tables;
    };
}

/*
 * Operator journal page: the read button asks for the single journal kind. On completion,
 * FillFromDevice copies the journal out under the device lock, stamps its source and fills the
 * grid. The export builds its table from that same copy.
 */
#include "archives/journalframe.h"

#include "controls/goodtable.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ZT_namespace;

TJournalArchive::TJournalArchive(QWidget* parent) : TArchivePageFrame(parent)
{
    setObjectName("JournalArchive");
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(GetArchive);
    top->addWidget(ArchiveProgressBar, 1);
    top->addWidget(FullRead);
    root->addLayout(top);
    JournalTable = new TGoodTable(this);
    JournalTable->setObjectName("JournalTable");
    SetupTable(JournalTable, OperatorJournalColumns());
    root->addWidget(JournalTable, 1);
    connect(GetArchive, &QPushButton::clicked, this, [this] { GetArchiveClick(); });
}

void TJournalArchive::GetArchiveClick()
{
    ZT_ReadArchiveDataSetup setup;
    setup.Kinds = {uint32_t(kOperatorJournal)};
    // The mask bit sits at the journal kind's own position, unlike the fixed bits of the archive
    // page.
    setup.KindMask = 1 << kOperatorJournal;
    // The start's result is not needed here, because this page keeps no pending state.
    StartReading(OperatorJournalRead, setup);
}

void TJournalArchive::RefreshPage()
{
    if (PageHost)
        FillFromDevice(PageHost->Device());
}

void TJournalArchive::FillFromDevice(ZT_Helper& device)
{
    {
        TDeviceHelperLocker locker(device);
        Copy = device.JournalVector(kOperatorJournal);
    }
    // The source is stamped with the fill time after the lock has been released.
    Source = ArchiveSource(device, Now());
    FillTable(JournalTable, OperatorJournalTable(Copy).Rows);
}

TArchivePageFrame::TExportSource TJournalArchive::ExportSource() const
{
    return [copy = Copy, source = Source] {
        std::vector<TArchiveTableStruct> tables;
        // An empty journal exports no table at all.
        if (!copy.empty()) {
            tables.push_back(OperatorJournalTable(copy));
            tables.back().Source = source;
        }
        return tables;
    };
}

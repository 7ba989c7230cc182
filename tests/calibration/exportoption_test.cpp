// The text import and export options dialog: choosing and returning
// columns, their order, the mode and the record it hands back.

#include "calibration/exportoptiondlg.h"
#include "tests/support/qtapp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace StraitNamespace;

namespace {

using Columns = std::vector<StraitColumn>;

// TQtApp is a base class, so it is constructed before the dialog member, and Qt widgets are only
// created once it exists.
class ExportOptionTest : public ::testing::Test, private TQtApp {
protected:
    template <class W> W* Find(const char* name) { return dialog.findChild<W*>(name); }
    void Click(const char* name) { Find<QPushButton>(name)->click(); }
    // Selects a column in the right-hand list.
    void SelectAvailable(StraitColumn column)
    {
        // The order of AvailableList matches the rows of the list widget, so a position in it is
        // also the row to select.
        const auto& list = dialog.AvailableList();
        const auto at = std::find(list.begin(), list.end(), column);
        ASSERT_NE(at, list.end());
        Find<QListWidget>("ColumnAvailable")->setCurrentRow(static_cast<int>(at - list.begin()));
    }
    // An import record offering Get, Eizm and the skipped field.
    static ImportPacketOptionStruct Offer(Columns chosen = {})
    {
        // The offer is a bit mask of the columns the import allows. Any chosen column missing from
        // the mask is dropped when the options are set.
        ImportPacketOptionStruct o;
        o.AvailableColumns = ColumnBit(scGet) | ColumnBit(scEizm) | ColumnBit(scTizm) | ColumnBit(scSkip);
        o.FileColumns = std::move(chosen);
        return o;
    }

    TExportOption dialog;
};

} // namespace

TEST_F(ExportOptionTest, SkipStaysAvailableAndGivesOneSkippedFieldPerChoice)
{
    dialog.SetExportMode(false);
    dialog.SetOptions(Offer());
    // Skip can be chosen any number of times and stays offered. Get leaves the available list once
    // chosen. The rest stay in catalogue order: Tizm, Eizm, Skip.
    for (int i = 0; i < 3; ++i) {
        SelectAvailable(scSkip);
        Click("bnAvail2File");
    }
    SelectAvailable(scGet);
    Click("bnAvail2File");
    EXPECT_EQ(dialog.FileColumns(), (Columns{scSkip, scSkip, scSkip, scGet}));
    EXPECT_EQ(dialog.AvailableList(), (Columns{scTizm, scEizm, scSkip}));
    EXPECT_EQ(Find<QListWidget>("ColumnFile")->count(), 4);
    EXPECT_EQ(Find<QListWidget>("ColumnFile")->item(0)->text(), QString::fromUtf8("Пропустить"));

    // With three skipped fields in front of Get, the line "7;8;9;1.5" gives Get = 1.5. Eizm was
    // not chosen, so it stays 0.
    const StraitPoint p = ImportLine("7;8;9;1.5", dialog.Options());
    EXPECT_EQ(p.Get, 1.5);
    EXPECT_EQ(p.Eizm, 0);
}

TEST_F(ExportOptionTest, ReopeningShowsTheLastChoices)
{
    ImportPacketOptionStruct first = Offer({scEizm});
    first.AvailableColumns |= ColumnBit(scZeroValue);
    dialog.SetOptions(first);
    SelectAvailable(scZeroValue);
    Click("bnAvail2File");
    Find<QComboBox>("cbSeparator")->setCurrentIndex(3);
    Find<QComboBox>("cbDecimalSeparator")->setCurrentIndex(1);
    Find<QCheckBox>("HeaderCheckBox")->setChecked(true);
    // The record is read back from the dialog and then handed to a new dialog, which must show the
    // same columns, separators and header choice.
    const ImportPacketOptionStruct kept = dialog.Options();

    TExportOption again;
    again.SetOptions(kept);
    EXPECT_EQ(again.FileColumns(), (Columns{scEizm, scZeroValue}));
    EXPECT_EQ(again.AvailableList(), (Columns{scGet, scTizm, scSkip, scZeroValue}));
    EXPECT_EQ(again.findChild<QComboBox*>("cbSeparator")->currentIndex(), 3);
    EXPECT_EQ(again.findChild<QComboBox*>("cbDecimalSeparator")->currentIndex(), 1);
    EXPECT_TRUE(again.findChild<QCheckBox*>("HeaderCheckBox")->isChecked());
    const ImportPacketOptionStruct back = again.Options();
    EXPECT_EQ(back.Separator, 3);
    EXPECT_EQ(back.DecimalSeparator, 1);
    EXPECT_TRUE(back.Header);
}

TEST_F(ExportOptionTest, ChosenColumnNoLongerOfferedLeavesTheList)
{
    dialog.SetOptions(Offer({scVet, scGet}));
    // Vet is not in the offer, so it leaves the chosen list. Get stays there and is not offered
    // again.
    EXPECT_EQ(dialog.FileColumns(), (Columns{scGet}));
    EXPECT_EQ(dialog.AvailableList(), (Columns{scTizm, scEizm, scSkip}));
}

TEST_F(ExportOptionTest, ReturnedColumnGoesBackInCatalogueOrder)
{
    dialog.SetOptions(Offer({scEizm, scSkip, scGet, scSkip}));
    EXPECT_EQ(dialog.AvailableList(), (Columns{scTizm, scSkip}));
    auto* file = Find<QListWidget>("ColumnFile");
    // Get returns in front of Tizm. The selection stays at row 2, which now holds the second Skip.
    // Returning that Skip only removes it from the file, because Skip is already offered once.
    file->setCurrentRow(2); // Get
    Click("bnFile2Avail");
    EXPECT_EQ(dialog.AvailableList(), (Columns{scGet, scTizm, scSkip}));
    EXPECT_EQ(file->currentRow(), 2);
    Click("bnFile2Avail"); // the second Skip: already offered once
    EXPECT_EQ(dialog.FileColumns(), (Columns{scEizm, scSkip}));
    EXPECT_EQ(dialog.AvailableList(), (Columns{scGet, scTizm, scSkip}));
    file->setCurrentRow(0);
    Click("bnFile2Avail");
    // Eizm, returned last, goes back between Tizm and Skip.
    EXPECT_EQ(dialog.AvailableList(), (Columns{scGet, scTizm, scEizm, scSkip}));
}

TEST_F(ExportOptionTest, UpAndDownSwapWithTheNeighbourAndStopAtTheEnds)
{
    struct Case {
        int row;
        const char* button;
        Columns order;
        int selected;
    };
    // At the top row, Up changes nothing, and at the bottom row Down changes nothing. Otherwise
    // the column swaps with its neighbour and the selection follows it.
    const Case cases[] = {
        {0, "bnUp", {scGet, scEizm, scTizm}, 0},
        {2, "bnDown", {scGet, scEizm, scTizm}, 2},
        {1, "bnUp", {scEizm, scGet, scTizm}, 0},
        {1, "bnDown", {scGet, scTizm, scEizm}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button + std::to_string(c.row));
        dialog.SetOptions(Offer({scGet, scEizm, scTizm}));
        auto* file = Find<QListWidget>("ColumnFile");
        file->setCurrentRow(c.row);
        Click(c.button);
        EXPECT_EQ(dialog.FileColumns(), c.order);
        EXPECT_EQ(file->currentRow(), c.selected);
    }
}

TEST_F(ExportOptionTest, ImportModeHidesTheDecimalMark)
{
    dialog.SetExportMode(false);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Параметры импорта"));
    // isVisibleTo is used because the dialog itself is never shown in this test.
    EXPECT_FALSE(Find<QComboBox>("cbDecimalSeparator")->isVisibleTo(&dialog));
    EXPECT_FALSE(Find<QWidget>("DecimalLabel")->isVisibleTo(&dialog));
    dialog.SetExportMode(true);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Параметры экспорта"));
    EXPECT_TRUE(Find<QComboBox>("cbDecimalSeparator")->isVisibleTo(&dialog));
}

TEST_F(ExportOptionTest, ExecuteHandsTheRecordBackOnlyOnOk)
{
    for (const char* button : {"OkButton", "CancelButton"}) {
        SCOPED_TRACE(button);
        ImportPacketOptionStruct options = Offer();
        // Execute runs a modal loop. The zero-delay timer fires inside that loop, picks separator
        // 0 and the first available column (Get), then presses the button. A failed ASSERT only
        // leaves the lambda.
        QTimer::singleShot(0, [button] {
            auto* shown = qobject_cast<TExportOption*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            shown->findChild<QComboBox*>("cbSeparator")->setCurrentIndex(0);
            shown->findChild<QListWidget*>("ColumnAvailable")->setCurrentRow(0);
            shown->findChild<QPushButton*>("bnAvail2File")->click();
            shown->findChild<QPushButton*>(button)->click();
        });
        const bool ok = TExportOption::Execute(nullptr, true, options);
        EXPECT_EQ(ok, std::string(button) == "OkButton");
        // Only OK copies the dialog's choices back into options. After Cancel, the record keeps
        // the separator 2 and the empty column list it started with.
        EXPECT_EQ(options.Separator, ok ? 0 : 2);
        EXPECT_EQ(options.FileColumns, ok ? Columns{scGet} : Columns{});
    }
}

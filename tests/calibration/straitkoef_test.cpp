// The coefficients window against a real calibration page on the fake
// host: the segments in the grid and back, the copies to and from the
// page's grids and its "Считать".

#include "calibration/straitkoefframe.h"
#include "controls/goodtable.h"
#include "pages/calibrationframe.h"
#include "tests/support/pagefixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace StraitNamespace;

namespace {

// Columns 1 to 3 hold a segment's stop code, A and B; column 0 holds the row number.
QStringList Row(const TGoodTable* table, int row)
{
    return {table->Cells(row, 1), table->Cells(row, 2), table->Cells(row, 3)};
}

// Types a text into a cell through the grid's own editor.
void Type(TGoodTable* table, int row, int col, const QString& text)
{
    table->SetRow(row);
    table->SetCol(col);
    table->ShowEditor();
    // A fatal assertion in a helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(table->EditorVisible());
    table->Editor()->setText(text);
    // The typed text only lands in the cell once the editor is hidden, and the later reads of the
    // grid depend on that.
    table->HideEditor();
}

class StraitKoefTest : public ::testing::Test {
protected:
    // The window is tied to the fixture's calibration page before any test body runs, so its Set,
    // Get and Read buttons act on that page.
    StraitKoefTest() { window.SetCalibrationPage(&f.page); }

    // The fixture's host records each started operation in host.started, which the read test
    // checks.
    TPageFixture<TCalibrationSetup> f{&ZT_namespace::ZT_Blocks::CalibrationBlock};
    TStraitKoeficient window;
};

} // namespace

// The window's grid takes its column widths and captions from the page's coefficient grid. It has
// five rows numbered from 1, and the gradient group is hidden.
TEST_F(StraitKoefTest, LaidOutLikeThePageGrids)
{
    const TGoodTable* table = window.Table();
    const TGoodTable* page = f.page.KoefTable(false);
    for (int col = 0; col < 4; ++col) {
        EXPECT_EQ(table->Widths(col), page->Widths(col));
        EXPECT_EQ(table->Captions(col), page->Captions(col));
    }
    EXPECT_EQ(table->RowCount(), 5);
    EXPECT_EQ(table->Cells(4, 0), "5");
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Коэффициенты"));
    EXPECT_FALSE(window.findChild<QWidget*>("GradientGroup")->isVisibleTo(&window));
}

// Each segment fills one row. The stop is rounded to a whole number (1234.6 shows as 1235), A and
// B show in short form (1e-5 shows as 1e-05), and the unused rows stay blank.
TEST_F(StraitKoefTest, TwoSegmentsShowTwoRowsAndOkGivesFive)
{
    const LineList two = {{0.5, -0.25, 1234.6}, {2, 1e-5, 5000}};
    window.SetLines(two);
    const TGoodTable* table = window.Table();
    EXPECT_EQ(Row(table, 0), (QStringList{"1235", "0.5", "-0.25"}));
    EXPECT_EQ(Row(table, 1), (QStringList{"5000", "2", "1e-05"}));
    for (int row = 2; row < 5; ++row)
        EXPECT_EQ(Row(table, row), (QStringList{"", "", ""})) << row;

    for (const char* button : {"CancelButton", "OkButton"}) {
        SCOPED_TRACE(button);
        LineList lines = two;
        // The zero-delay timer fires only once Execute's modal loop runs, so the click reaches the
        // window Execute opened.
        QTimer::singleShot(
            0, [button] { QApplication::activeModalWidget()->findChild<QPushButton*>(button)->click(); });
        // Cancel returns false and leaves the list as it was. OK returns true and gives back all
        // five rows, with blank rows as default segments and the stop as the rounded value shown.
        const bool ok = TStraitKoeficient::Execute(nullptr, &f.page, lines);
        EXPECT_EQ(ok, std::string(button) == "OkButton");
        if (ok)
            EXPECT_EQ(lines, (LineList{{0.5, -0.25, 1235}, {2, 1e-5, 5000}, {}, {}, {}}));
        else
            EXPECT_EQ(lines, two);
    }
}

// A negative stop and a NaN stop both show 0, and 1e12 shows the largest unsigned 32-bit value.
// 2.5 shows as 2.
TEST_F(StraitKoefTest, StopsOutsideTheMetersRangeAreClamped)
{
    window.SetLines(
        {{1, 0, -3}, {1, 0, std::numeric_limits<double>::quiet_NaN()}, {1, 0, 1e12}, {1, 0, 2.5}});
    EXPECT_EQ(window.Table()->Cells(0, 1), "0");
    EXPECT_EQ(window.Table()->Cells(1, 1), "0");
    EXPECT_EQ(window.Table()->Cells(2, 1), "4294967295");
    EXPECT_EQ(window.Table()->Cells(3, 1), "2");
}

TEST_F(StraitKoefTest, SetToSetupTransfersTheTypedValues)
{
    // The window is shown so that the grid's editor can become visible, which Type asserts.
    window.show();
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        // Both page grids are emptied on each pass, so the other direction's grid can be checked
        // to stay empty.
        f.page.ShowSections(false, {});
        f.page.ShowSections(true, {});
        window.SetLines({{1, 2, 100}});
        // The comma decimal "1,5" is read as 1.5. Row 1 gets only a stop and B, so its A stays 0.
        Type(window.Table(), 0, 2, "1,5");
        Type(window.Table(), 1, 1, "2500");
        Type(window.Table(), 1, 3, "-0.75");
        window.findChild<QLineEdit*>("GradSigOffset")->setText("12");
        window.findChild<QLineEdit*>("GradSigKoef")->setText("0.5");
        // SetDirect or SetReverse copies the five rows into the matching page grid, together with
        // both gradient fields.
        window.findChild<QPushButton*>(reverse ? "SetReverse" : "SetDirect")->click();

        const ZT_Pages::TKoefSections set = f.page.GetSections(reverse);
        EXPECT_EQ(set[0], (ZT_Pages::TKoefSectionStruct{1.5, 2, 100}));
        EXPECT_EQ(set[1], (ZT_Pages::TKoefSectionStruct{0, -0.75, 2500}));
        EXPECT_EQ(f.page.GetSections(!reverse), ZT_Pages::TKoefSections{});
        EXPECT_EQ(f.page.GradSigOffsetEdit()->text(), "12");
        EXPECT_EQ(f.page.GradSigKoefEdit()->text(), "0.5");
        EXPECT_EQ(window.Lines().size(), 5u);
    }
}

TEST_F(StraitKoefTest, GetFromSetupShowsThePageGrid)
{
    // The reverse grid gets a first row and a fifth row whose stop is 0.
    ZT_Pages::TKoefSections reverse{};
    reverse[0] = {3, 4, 700};
    reverse[4] = {5, 6, 0};
    f.page.ShowSections(true, reverse);
    f.page.GradSigOffsetEdit()->setText("7");
    window.SetLines({{9, 9, 9}});
    window.findChild<QPushButton*>("GetReverse")->click();
    EXPECT_EQ(Row(window.Table(), 0), (QStringList{"700", "3", "4"}));
    // A zero stop shows as an empty stop cell. GetReverse replaces the window's earlier segment
    // entirely, and the gradient offset comes across too.
    EXPECT_EQ(Row(window.Table(), 4), (QStringList{"", "5", "6"}));
    EXPECT_EQ(window.Lines(), (LineList{{3, 4, 700}, {}, {}, {}, {5, 6, 0}}));
    EXPECT_EQ(window.findChild<QLineEdit*>("GradSigOffset")->text(), "7");
}

TEST_F(StraitKoefTest, ReadRunsThePagesRead)
{
    // Read starts the page's read of the calibration block on the host.
    window.findChild<QPushButton*>("ReadButton")->click();
    EXPECT_EQ(f.host.started, (std::vector<std::string>{"read CalibrationBlock"}));

    // A window with no page still takes the clicks, and nothing more is started on the fixture's
    // host.
    TStraitKoeficient alone;
    alone.SetLines({{1, 2, 3}});
    alone.findChild<QPushButton*>("SetDirect")->click();
    alone.findChild<QPushButton*>("ReadButton")->click();
    EXPECT_EQ(f.host.started.size(), 1u);
}

/*
 * Exercises TGoodTable through its public setters and real Qt key, mouse, wheel, focus and
 * tool-tip events, checking stored cell data, selection movement, in-place editing, read-only
 * rules, scrolling, painting and text cutting. Most tests run on TableFixture, which shows a
 * three-column table whose middle column is a check box, counts OnChange and OnSelChange calls,
 * and gives the table focus so key clicks reach it. Geometry checks use 17 pixels both for the
 * header height and for each row. Painted results are read back by grabbing the viewport into an
 * image and sampling single pixels.
 */
#include "controls/goodtable.h"
#include "tests/support/qtapp.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A shown table of a text, a check-box and a second text column.
struct TableFixture : TQtApp, ::testing::Test {
    // TestApp runs first so the application object exists before the table is configured. The
    // height is twelve 17-pixel lines plus four pixels, so only a handful of rows fit and the
    // tests that fill many rows must scroll.
    void SetUp() override
    {
        TestApp();
        table.setObjectName("JournalTable");
        table.resize(400, 17 * 12 + 4);
        table.SetItems({"Дата", "Флаг", "Событие"});
        table.SetWidths(0, 120);
        table.SetWidths(1, 60);
        table.SetWidths(2, 150);
        table.SetColTypes(1, ctCheckBox);
        // The counters let tests check how many edits and selection moves a user action reported,
        // not only the resulting state.
        table.OnChange = [this](QWidget*) { ++changes; };
        table.OnSelChange = [this](QWidget*) { ++selChanges; };
        table.show();
        // Activation and focus make QTest key clicks land on the table and make the later hasFocus
        // check meaningful.
        QApplication::setActiveWindow(&table);
        table.setFocus();
    }
    // Column 0 gets the row number and column 2 a text, while the check-box column stays
    // unchecked. For example, Fill(3) gives rows 0, 1, 2 with column 2 texts ending in 0, 1, 2.
    void Fill(int rows)
    {
        table.SetRowCount(rows);
        for (int r = 0; r < rows; ++r) {
            table.SetCells(r, 0, QString::number(r));
            table.SetCells(r, 2, QStringLiteral("строка %1").arg(r));
        }
    }
    void Select(int row, int col)
    {
        table.SetRow(row);
        table.SetCol(col);
    }
    // OR-ing in 0xFF000000 forces full alpha, so the grabbed pixel compares equal to the opaque
    // values that Color and qRgb return.
    QRgb Pixel(const QPoint& point) { return table.viewport()->grab().toImage().pixel(point) | 0xFF000000u; }
    QRgb Color(QPalette::ColorRole role) const { return table.palette().color(role).rgb(); }

    TGoodTable table;
    int changes = 0;
    int selChanges = 0;
};

} // namespace

TEST_F(TableFixture, Cells_KeepTextPerCellThroughColumnChanges)
{
    table.SetRowCount(3);
    table.SetCells(1, 2, "третья");
    table.SetCells(1, 0, "first");
    table.SetCells(1, 1, "");
    table.SetCells(1, 0, "1");
    EXPECT_EQ(table.Cells(1, 0), "1");
    EXPECT_EQ(table.Cells(1, 1), "");
    EXPECT_EQ(table.Cells(1, 2), "третья");
    EXPECT_EQ(table.Cells(0, 2), "");
    table.SetColCount(5);
    EXPECT_EQ(table.Cells(1, 2), "третья");
    EXPECT_EQ(table.Cells(1, 4), "");
    table.SetCells(1, 4, "пятая");
    // Shrinking to two columns drops the text of columns 2 and beyond. Growing back to five
    // therefore leaves them empty, while column 0 keeps its text.
    table.SetColCount(2);
    table.SetColCount(5);
    EXPECT_EQ(table.Cells(1, 0), "1");
    EXPECT_EQ(table.Cells(1, 2), "");
    EXPECT_EQ(table.Cells(1, 4), "");
    // Outside the table nothing is stored and nothing breaks.
    table.SetCells(7, 0, "x");
    table.SetCellsChecked(-1, 0, true);
    EXPECT_EQ(table.Cells(7, 0), "");
    EXPECT_FALSE(table.CellsChecked(0, 9));
}

TEST_F(TableFixture, CheckAndColour_StoredPerCell)
{
    table.SetRowCount(2);
    table.SetCellsChecked(1, 1, true);
    table.SetCellsTextColor(0, 2, Qt::red);
    EXPECT_TRUE(table.CellsChecked(1, 1));
    EXPECT_FALSE(table.CellsChecked(0, 1));
    EXPECT_EQ(table.CellsTextColor(0, 2), QColor(Qt::red));
    // A cell never coloured reads back as black.
    EXPECT_EQ(table.CellsTextColor(1, 2), QColor(Qt::black));
    EXPECT_EQ(table.Captions(1), "Флаг");
    EXPECT_EQ(table.Header()->count(), 3);
}

TEST_F(TableFixture, NoRows_PaintsLightAreaAndKeysDoNothing)
{
    // The sample point lies just below the header, where row 0 would be if rows existed.
    const QPoint cell(10, 17 + 5);
    EXPECT_EQ(Pixel(cell), Color(QPalette::Midlight));
    // y = 17 + 16 is the bottom pixel of the first row line, and x = 119 is the last pixel of the
    // 120-wide column 0. Both are painted in the grid grey.
    EXPECT_EQ(Pixel(QPoint(10, 17 + 16)), qRgb(192, 192, 192));
    EXPECT_EQ(Pixel(QPoint(119, 17 + 5)), qRgb(192, 192, 192));
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End,
                        Qt::Key_F2, Qt::Key_Return, Qt::Key_A, Qt::Key_Space})
        QTest::keyClick(&table, key);
    // Even with every key tried and a click, an empty table keeps no current row, opens no editor
    // and reports no change.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(table.Row(), -1);
    EXPECT_FALSE(table.EditorVisible());
    EXPECT_EQ(changes, 0);
}

TEST_F(TableFixture, RowCountLoweredBelowRow_SelectsNewLastRow)
{
    Fill(50);
    Select(40, 0);
    // Lowering the count below the current row clamps the selection to the new last row, 9. Zero
    // rows leave no current row at all.
    table.SetRowCount(10);
    EXPECT_EQ(table.Row(), 9);
    table.SetRowCount(0);
    EXPECT_EQ(table.Row(), -1);
}

TEST_F(TableFixture, PageKeys_StopAtTheEnds)
{
    Fill(100);
    // A page is the number of whole 17-pixel lines in the viewport less two, and at least one. For
    // example, a 200-pixel viewport gives 200 / 17 - 2 = 9 rows.
    const int page = std::max(1, table.viewport()->height() / 17 - 2);
    struct Case {
        int from;
        Qt::Key key;
        int to;
    } const cases[] = {
        {98, Qt::Key_PageDown, 99}, {50, Qt::Key_PageDown, 50 + page},
        {1, Qt::Key_PageUp, 0},     {50, Qt::Key_PageUp, 50 - page},
        {30, Qt::Key_End, 99},      {30, Qt::Key_Home, 0},
        {99, Qt::Key_Down, 99},     {0, Qt::Key_Up, 0},
    };
    // Each case starts from its own selection. PageDown from 98 stops at 99 rather than going a
    // full page on, and Down on the last row stays put.
    for (const Case& c : cases) {
        Select(c.from, 0);
        QTest::keyClick(&table, c.key);
        EXPECT_EQ(table.Row(), c.to) << "from " << c.from << " key " << c.key;
        // After every move the selected cell must lie fully below the header and inside the
        // viewport.
        const QRect cell = table.GetCellRect(table.Row(), 0);
        EXPECT_GE(cell.top(), 17);
        EXPECT_LE(cell.bottom(), table.viewport()->height());
    }
}

TEST_F(TableFixture, Selection_BroughtIntoViewHorizontally)
{
    // The columns total 120 + 60 + 150 = 330 pixels, so in a 200-wide table column 2 (180 to 330)
    // lies partly out of view. Selecting it scrolls right, and the header widget moves left by the
    // same amount.
    table.resize(200, 200);
    Fill(3);
    Select(0, 2);
    const QRect cell = table.GetCellRect(0, 2);
    EXPECT_LE(cell.right() + 1, table.viewport()->width());
    EXPECT_GT(table.ScrollState().HorzPos(), 0);
    EXPECT_EQ(table.Header()->x(), -table.ScrollState().HorzPos());
    Select(0, 0);
    EXPECT_EQ(table.ScrollState().HorzPos(), 0);
}

TEST_F(TableFixture, Typing_StartsAnEditWrittenAtOnce)
{
    Fill(5);
    Select(2, 2);
    // The counter is reset after Select, so only the Down key press further on is counted.
    selChanges = 0;
    // A printable key on a text cell opens the editor holding that character. Each keystroke is
    // written to the cell at once, so x, y and z make three changes.
    QTest::keyClicks(&table, "x");
    ASSERT_TRUE(table.EditorVisible());
    QTest::keyClicks(table.Editor(), "yz");
    EXPECT_EQ(table.Cells(2, 2), "xyz");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(table.Editor()->geometry(), table.GetCellRect(2, 2));
    // Escape closes the editor but cannot undo text that was already stored, and focus returns to
    // the table.
    QTest::keyClick(table.Editor(), Qt::Key_Escape);
    EXPECT_FALSE(table.EditorVisible());
    EXPECT_EQ(table.Cells(2, 2), "xyz");
    EXPECT_TRUE(table.hasFocus());
    QTest::keyClick(&table, Qt::Key_F2);
    ASSERT_TRUE(table.EditorVisible());
    EXPECT_EQ(table.Editor()->text(), "xyz");
    // Down inside the editor closes it and moves the selection one row down, counted as a single
    // selection change.
    QTest::keyClick(table.Editor(), Qt::Key_Down);
    EXPECT_FALSE(table.EditorVisible());
    EXPECT_EQ(table.Row(), 3);
    EXPECT_EQ(selChanges, 1);
}

TEST_F(TableFixture, ReadOnlyColumn_RefusesTypingAndBlank)
{
    Fill(5);
    table.SetColReadOnly(1, true);
    table.SetColReadOnly(2, true);
    Select(1, 2);
    QTest::keyClicks(&table, "a");
    EXPECT_FALSE(table.EditorVisible());
    Select(1, 1);
    // Space, Return and a click inside the box are all refused on a read-only check-box column.
    QTest::keyClick(&table, Qt::Key_Space);
    QTest::keyClick(&table, Qt::Key_Return);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                      TGoodTable::CheckBoxRect(table.GetCellRect(1, 1)).center());
    EXPECT_FALSE(table.CellsChecked(1, 1));
    EXPECT_EQ(changes, 0);
    // The whole table read-only refuses as well.
    table.SetColReadOnly(2, false);
    // Whole-table read-only overrides the column that was made writable again.
    table.SetReadOnly(true);
    Select(1, 2);
    QTest::keyClick(&table, Qt::Key_F2);
    EXPECT_FALSE(table.EditorVisible());
}

TEST_F(TableFixture, CheckBoxClick_TogglesOnlyInsideTheBox)
{
    Fill(5);
    const QRect cell = table.GetCellRect(3, 1);
    const QRect box = TGoodTable::CheckBoxRect(cell);
    // The check box is a fixed 13 by 13 square inside the cell rectangle.
    EXPECT_EQ(box.size(), QSize(13, 13));
    // A click two pixels from the cell's left edge is outside the box, so it only selects the
    // cell.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 2, cell.center().y()));
    EXPECT_EQ(table.Row(), 3);
    EXPECT_EQ(table.Col(), 1);
    EXPECT_FALSE(table.CellsChecked(3, 1));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(table.CellsChecked(3, 1));
    EXPECT_EQ(changes, 1);
    // Space toggles the check directly and opens no editor.
    QTest::keyClick(&table, Qt::Key_Space);
    EXPECT_FALSE(table.CellsChecked(3, 1));
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(table.EditorVisible());
}

TEST_F(TableFixture, ClickInSelectedTextCell_OpensEditor)
{
    Fill(5);
    const QPoint point = table.GetCellRect(1, 0).center();
    // The first click only selects; a second click on the already selected text cell opens the
    // editor.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, point);
    EXPECT_FALSE(table.EditorVisible());
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, point);
    EXPECT_TRUE(table.EditorVisible());
    // Any other selection closes it.
    table.SetRow(2);
    EXPECT_FALSE(table.EditorVisible());

    // A selected row scrolled half out of view at the bottom edits that row.
    Fill(30);
    // Eight extra pixels leave row 11 half shown at the bottom edge once the view is scrolled back
    // to the top.
    table.resize(table.width(), table.height() + 8);
    Select(11, 0);
    table.verticalScrollBar()->setValue(0);
    const QPoint half(table.GetCellRect(11, 0).center().x(), table.viewport()->height() - 3);
    // This guards the premise: the click point must really be inside row 11's partly shown
    // rectangle.
    ASSERT_TRUE(table.GetCellRect(11, 0).contains(half));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, half);
    EXPECT_EQ(table.Row(), 11);
    EXPECT_TRUE(table.EditorVisible());
    EXPECT_EQ(table.Editor()->geometry(), table.GetCellRect(11, 0));
}

TEST_F(TableFixture, ColumnResizeWithEditorOpen_ClosesAndKeepsText)
{
    Fill(5);
    Select(0, 0);
    QTest::keyClicks(&table, "1");
    ASSERT_TRUE(table.EditorVisible());
    QTest::keyClicks(table.Editor(), "2");
    // Changing a column width while editing closes the editor. The text typed so far is already in
    // the cell, and column 1 now starts at x = 80.
    table.SetWidths(0, 80);
    EXPECT_FALSE(table.EditorVisible());
    EXPECT_EQ(table.Cells(0, 0), "12");
    EXPECT_EQ(table.GetCellRect(0, 1).left(), 80);
}

TEST_F(TableFixture, DragAndWheel_MoveTheSelection)
{
    Fill(100);
    // Pressing in (0, 0), dragging and releasing in (4, 2) leaves the selection where the mouse
    // was released.
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, table.GetCellRect(0, 0).center());
    QTest::mouseMove(table.viewport(), table.GetCellRect(4, 2).center());
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, table.GetCellRect(4, 2).center());
    EXPECT_EQ(table.Row(), 4);
    EXPECT_EQ(table.Col(), 2);

    // A negative vertical angle delta of 120 is one wheel notch towards the user; it moves the
    // selection one row down and scrolls one row. The opposite notch undoes both.
    QWheelEvent towards(QPointF(50, 50), table.mapToGlobal(QPointF(50, 50)), {}, QPoint(0, -120),
                        Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table.viewport(), &towards);
    EXPECT_EQ(table.Row(), 5);
    EXPECT_EQ(table.ScrollState().VertPos(), 1);
    QWheelEvent away(QPointF(50, 50), table.mapToGlobal(QPointF(50, 50)), {}, QPoint(0, 120), Qt::NoButton,
                     {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table.viewport(), &away);
    EXPECT_EQ(table.Row(), 4);
    EXPECT_EQ(table.ScrollState().VertPos(), 0);
}

TEST_F(TableFixture, ScrollLayout_PagesAndMaxima)
{
    Fill(100);
    const TScrolls& scrolls = table.ScrollState();
    // The number of whole rows below the header. For example, a 200-pixel viewport gives (200 -
    // 17) / 17 = 10, so VertMax is 90 and VertPage is 9.
    const int visible = (table.viewport()->height() - 17) / 17;
    EXPECT_EQ(scrolls.VertMax, 100 - visible);
    EXPECT_EQ(scrolls.VertPage, std::max(1, visible - 1));
    // 330 is the sum of the three column widths; the maximum is never negative when everything
    // fits.
    EXPECT_EQ(scrolls.HorzMax, std::max(0, 330 - table.viewport()->width()));
    // An oversized value clamps to VertMax, and the row VertMax is then the first one shown,
    // directly under the header.
    table.verticalScrollBar()->setValue(1000);
    EXPECT_EQ(scrolls.VertPos(), scrolls.VertMax);
    EXPECT_EQ(table.GetCellRect(scrolls.VertMax, 0).top(), 17);
}

TEST_F(TableFixture, SelectedCell_PaintedInHighlight)
{
    Fill(5);
    Select(1, 2);
    const QRect cell = table.GetCellRect(1, 2);
    // The sample sits near the top right corner, clear of the text. The row below is unselected
    // and painted in Base.
    EXPECT_EQ(Pixel(QPoint(cell.right() - 1, cell.top() + 1)), Color(QPalette::Highlight));
    EXPECT_EQ(Pixel(QPoint(cell.right() - 1, cell.top() + 1 + 17)), Color(QPalette::Base));
    table.SetColReadOnly(2, true);
    // update is called before sampling so the read-only colouring is painted into the grab.
    table.viewport()->update();
    EXPECT_EQ(Pixel(QPoint(cell.right() - 1, cell.top() + 1 + 17)), Color(QPalette::Midlight));
}

TEST(GoodTableCells, ATextTooWideIsCutWithAnEllipsisAndShownWholeInTheToolTip)
{
    TestApp();
    TGoodTable table;
    table.resize(400, 200);
    table.SetColCount(2);
    table.SetRowCount(1);
    table.SetWidths(0, 60);
    table.SetWidths(1, 300);
    const QString whole = QString::fromUtf8("Длительность импульса 1");
    table.SetCells(0, 0, whole);
    table.SetCells(0, 1, QString::fromUtf8("50 мс"));
    table.show();
    // The 60-pixel column cannot hold the whole text, so the shown text ends with a horizontal
    // ellipsis character.
    EXPECT_TRUE(table.ShownText(0, 0).endsWith(QChar(0x2026)));
    // The cut text must fit the column width less one pixel and less CellInset on each side.
    EXPECT_LE(table.fontMetrics().horizontalAdvance(table.ShownText(0, 0)), 60 - 1 - 2 * TGoodTable::CellInset);
    EXPECT_EQ(table.ShownText(0, 1), QString::fromUtf8("50 мс"));

    // The cut cell's tool tip is its whole text.
    const QRect cut = table.GetCellRect(0, 0);
    // The tool-tip event is sent straight to the viewport with the cell centre in viewport
    // coordinates.
    QHelpEvent over(QEvent::ToolTip, cut.center(), table.viewport()->mapToGlobal(cut.center()));
    QApplication::sendEvent(table.viewport(), &over);
    EXPECT_EQ(QToolTip::text(), whole);
    // Over a whole text the table's own tool tip stays.
    table.setToolTip(QString::fromUtf8("Таблица"));
    const QRect fits = table.GetCellRect(0, 1);
    QHelpEvent over2(QEvent::ToolTip, fits.center(), table.viewport()->mapToGlobal(fits.center()));
    QApplication::sendEvent(table.viewport(), &over2);
    EXPECT_EQ(QToolTip::text(), QString::fromUtf8("Таблица"));

    // Widths designed for a narrower font grow with a wider one, never shrink.
    EXPECT_GE(table.ScaledWidth(100), 100);
    QFont wide = table.font();
    wide.setPointSize(wide.pointSize() * 2);
    table.setFont(wide);
    // Doubling the point size makes the scaled width grow past the design width.
    EXPECT_GT(table.ScaledWidth(100), 100);
}

TEST(GoodTableCells, ReachedWithTheKeyboardATableShowsItsCurrentCell)
{
    TestApp();
    // A fresh table is built for each reason, so the second pass starts with no current cell
    // again.
    for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::MouseFocusReason}) {
        TGoodTable table;
        table.resize(300, 200);
        table.SetColCount(2);
        table.SetRowCount(50);
        table.SetCells(0, 0, "a");
        table.show();
        ASSERT_EQ(table.Row(), -1);
        QFocusEvent in(QEvent::FocusIn, reason);
        QApplication::sendEvent(&table, &in);
        const bool keys = reason == Qt::TabFocusReason;
        // Tab focus with no current cell selects (0, 0), while mouse focus leaves the selection
        // empty.
        EXPECT_EQ(table.Row(), keys ? 0 : -1);
        EXPECT_EQ(table.Col(), keys ? 0 : -1);
        if (!keys)
            continue;
        // A current cell scrolled out of view comes back.
        table.SetRow(40);
        table.verticalScrollBar()->setValue(0);
        QFocusEvent again(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(&table, &again);
        EXPECT_EQ(table.Row(), 40);
        // A second Tab focus keeps row 40 rather than resetting it, and scrolls it back into the
        // viewport.
        EXPECT_TRUE(table.viewport()->rect().intersects(table.GetCellRect(40, 0)));
    }
}

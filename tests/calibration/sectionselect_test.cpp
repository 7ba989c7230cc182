// The section selection window: boundary marks cleared on opening, whole
// sections marked by a left click, single points excluded by a right one,
// and the list taken over only on acceptance.

#include "calibration/tsectionselect.h"
#include "tests/support/qtapp.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace StraitNamespace;

namespace {

// Three sections of two points each, every one arriving with a boundary
// mark.
StraitPointList Points()
{
    StraitPointList points;
    // Each pair of flows stays within five percent of its first flow and the next flow lies far
    // beyond it, so DistributeSections puts points 0–1, 2–3 and 4–5 into sections 1, 2 and 3.
    const double flows[] = {1, 1.02, 5, 5.1, 20, 20.4};
    for (double g : flows) {
        StraitPoint p;
        p.Get = g;
        p.dGizm = g / 10;
        // Every point starts marked, so the opening test can show the window clearing the marks.
        p.fracturePoint = true;
        points.push_back(p);
    }
    DistributeSections(points);
    return points;
}

// Returns the boundary marks in list order, so a test can compare the whole list of flags at once.
std::vector<bool> Marks(const StraitPointList& points)
{
    std::vector<bool> marks;
    for (const StraitPoint& p : points)
        marks.push_back(p.fracturePoint);
    return marks;
}

// Bases are built before members, so the TQtApp base exists before the window member is
// constructed.
class SectionSelectTest : public ::testing::Test, private TQtApp {
protected:
    SectionSelectTest()
    {
        // The window gets the fixture's own list, so clicks change these points directly and the
        // tests read them from here.
        window.SetPoints(&points);
        window.show();
        window.Chart()->replot();
    }

    // Declared before window, so the list is built first and destroyed after the window that holds
    // its address.
    StraitPointList points = Points();
    TSectionSelect window;
};

} // namespace

TEST_F(SectionSelectTest, OpeningShowsNoRingsAndOneSeriesPerSection)
{
    EXPECT_EQ(Marks(points), std::vector<bool>(6, false));
    EXPECT_EQ(window.Rings()->dataCount(), 0);
    EXPECT_EQ(window.Crosses()->dataCount(), 0);
    // Asserted before indexing: there is one series per section, and section 2 holds its two
    // points.
    ASSERT_EQ(window.SectionSeries().size(), 3u);
    EXPECT_EQ(window.SectionSeries()[1]->dataCount(), 2);
    EXPECT_EQ(window.Chart()->xAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_EQ(window.Chart()->xAxis->label(), QString::fromUtf8("Расход, м^3/ч"));
    EXPECT_EQ(window.Chart()->yAxis->label(), QString::fromUtf8("Отклонения, %"));
}

TEST_F(SectionSelectTest, ClicksMarkSectionsAndExcludePoints)
{
    // A left click marks every point of the clicked point's section, here points 2 and 3, and
    // draws a ring for each.
    window.PointClicked(2, Qt::LeftButton);
    EXPECT_EQ(Marks(points), (std::vector<bool>{false, false, true, true, false, false}));
    EXPECT_EQ(window.Rings()->dataCount(), 2);
    // Point 3 lies in the same section, so this click unmarks the whole section again.
    window.PointClicked(3, Qt::LeftButton);
    EXPECT_EQ(Marks(points), std::vector<bool>(6, false));

    // A right click toggles the exclusion of that one point only and draws it as a cross; its
    // section partner, point 5, stays in.
    window.PointClicked(4, Qt::RightButton);
    EXPECT_TRUE(points[4].offPoint);
    EXPECT_FALSE(points[5].offPoint);
    EXPECT_EQ(window.Crosses()->dataCount(), 1);
    window.PointClicked(4, Qt::RightButton);
    EXPECT_FALSE(points[4].offPoint);

    // Neither a middle click nor an index beyond the six points changes any mark.
    window.PointClicked(0, Qt::MiddleButton);
    window.PointClicked(17, Qt::LeftButton);
    EXPECT_EQ(Marks(points), std::vector<bool>(6, false));
}

TEST_F(SectionSelectTest, MouseOnThePlotClicksTheNearestPoint)
{
    // This is the pixel position of point 5; a press and release there marks its section, points 4
    // and 5.
    const QPoint at = window.PointPosition(5).toPoint();
    QTest::mousePress(window.Chart(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(window.Chart(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(Marks(points), (std::vector<bool>{false, false, false, false, true, true}));
    // Three pixels across and two down, point 5 is still the nearest point, so the right click
    // excludes it.
    QTest::mousePress(window.Chart(), Qt::RightButton, Qt::NoModifier, at + QPoint(3, 2));
    QTest::mouseRelease(window.Chart(), Qt::RightButton, Qt::NoModifier, at + QPoint(3, 2));
    EXPECT_TRUE(points[5].offPoint);
    // Far from every point nothing changes.
    const QPoint away = (window.PointPosition(1) + window.PointPosition(2)).toPoint() / 2 + QPoint(0, 40);
    QTest::mousePress(window.Chart(), Qt::LeftButton, Qt::NoModifier, away);
    EXPECT_EQ(Marks(points), (std::vector<bool>{false, false, false, false, true, true}));
}

TEST_F(SectionSelectTest, PointsTheFlowAxisCannotShowStayOutOfTheChart)
{
    StraitPointList odd = Points();
    // A zero flow has no place on the logarithmic flow axis, and a NaN deviation has no place on
    // the chart.
    odd[0].Get = 0;
    odd[1].dGizm = std::numeric_limits<double>::quiet_NaN();
    window.SetPoints(&odd);
    int drawn = 0;
    for (QCPGraph* series : window.SectionSeries())
        drawn += series->dataCount();
    EXPECT_EQ(drawn, 4);
    window.PointClicked(0, Qt::LeftButton); // still a point of the list
    // The click still marks point 1, its section partner, although neither point is drawn.
    EXPECT_TRUE(odd[1].fracturePoint);
}

TEST(SectionSelectExecute, TakesTheFlagsOverOnlyWhenAccepted)
{
    TestApp();
    for (const char* button : {"OkButton", "CancelButton"}) {
        SCOPED_TRACE(button);
        StraitPointList points = Points();
        // Execute runs a modal loop, and the zero-delay timer runs this body inside that loop once
        // the dialog is the active modal widget.
        QTimer::singleShot(0, [button] {
            auto* shown = qobject_cast<TSectionSelect*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            shown->PointClicked(0, Qt::LeftButton);
            shown->findChild<QPushButton*>(button)->click();
        });
        const bool ok = TSectionSelect::Execute(nullptr, points);
        EXPECT_EQ(ok, std::string(button) == "OkButton");
        // Acceptance gives the list the dialog's marks, which are only points 0 and 1; cancelling
        // leaves the six marks that Points() set.
        EXPECT_EQ(Marks(points), ok ? (std::vector<bool>{true, true, false, false, false, false})
                                    : std::vector<bool>(6, true));
    }
}

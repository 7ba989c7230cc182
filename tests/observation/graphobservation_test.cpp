// The readings graph on the fake host: sample delivery, the source lists
// and their registry values, "Задать", the chart commands, "Анализ" and
// the readings files.

#include "observation/graphobservationframe.h"
#include "tests/support/pagefixture.h"
#include "tests/support/questions.h"
#include "util/fileutil.h"
#include "util/registry.h"
#include "util/sysutil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ZT_namespace;

namespace {

// Registry values written before the page is built.
struct TRegistrySetup {
    // Clears the whole setup key and then writes only the given pairs, so the page sees exactly
    // these values and nothing left behind by an earlier test.
    explicit TRegistrySetup(std::vector<std::pair<std::string, int32_t>> values = {})
    {
        TRegistry registry;
        registry.DeleteKey(kGraphObservationSetupKey);
        registry.OpenKey(kGraphObservationSetupKey, true);
        for (const auto& [name, value] : values)
            registry.WriteInteger(name, value);
    }
};

// Reads one stored integer and returns `missing` when the name was never written. -100 lies
// outside the source indices 0..32 and the -1 of an empty selection, so "never written" can be
// told apart from "written empty".
int32_t Stored(const std::string& name, int32_t missing = -100)
{
    TRegistry registry;
    registry.OpenKey(kGraphObservationSetupKey, true);
    return registry.ReadIntegerDef(name, missing);
}

// Fills channels in the given order from index 0, so Sample(41, {1.5f, nan}) sets only Values[0]
// and Values[1]. The stamp is kept apart from the drawn key.
ObservationStruct Sample(uint32_t stamp, std::initializer_list<float> values)
{
    ObservationStruct s;
    s.Stamp = stamp;
    size_t i = 0;
    for (float v : values)
        s.Values[i++] = v;
    return s;
}

class ObservationTest : public ::testing::Test {
protected:
    explicit ObservationTest(std::vector<std::pair<std::string, int32_t>> values = {}) : registry(values) {}

    // Looks widgets up by object name: ComboBox1..ComboBox7 and CheckBox1..CheckBox7 pair with
    // series 1..7.
    QComboBox* Combo(int n) { return f.Find<QComboBox>(("ComboBox" + std::to_string(n)).c_str()); }
    QCheckBox* Check(int n) { return f.Find<QCheckBox>(("CheckBox" + std::to_string(n)).c_str()); }
    QCPGraph* Series(int n) { return f.page.Series(n); }
    // Gives the value of the i-th stored point, counted from the lowest key. i must be below the
    // series' size.
    double Y(int n, int i) { return (Series(n)->data()->constBegin() + i)->value; }
    // Chooses a source with the keys, as a person does in the closed list.
    void Select(int n, int index)
    {
        QTest::keyClick(Combo(n), Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(Combo(n), Qt::Key_Down);
        // A failed ASSERT here returns only from Select, not from the calling test, so the test
        // goes on after the failure is recorded.
        ASSERT_EQ(Combo(n)->currentIndex(), index);
    }
    // Ticks or unticks a box with a click of its own.
    void Show(int n, bool on)
    {
        // Clicks only when the state differs, so repeated calls change nothing. click() toggles
        // the box and emits the same signals as a user's click.
        if (Check(n)->isChecked() != on)
            Check(n)->click();
    }
    void Press(const char* button) { QTest::mouseClick(f.Find<QPushButton>(button), Qt::LeftButton); }
    // Every box on a source and shown; `count` samples i = 0.. with value
    // channel × 100 + i.
    void Fill(int count)
    {
        // Box n gets list entry n, so box 1 takes entry 1 and box 7 takes entry 7. Entry 0 is
        // skipped because it switches a box off.
        for (int n = 1; n <= 7; ++n) {
            Select(n, n);
            Show(n, true);
        }
        std::vector<ObservationStruct> samples;
        for (int i = 0; i < count; ++i) {
            ObservationStruct s;
            // Stamps run 1..count. For count 3, channel 2 (k = 1) gets 200, 201, 202.
            s.Stamp = static_cast<uint32_t>(i + 1);
            for (int k = 0; k < 7; ++k)
                s.Values[k] = static_cast<float>((k + 1) * 100 + i);
            samples.push_back(s);
        }
        // Sends all samples in one delivery, so Fill(0) only re-selects and re-shows the boxes.
        f.page.AddSamples(samples);
    }
    QCPRange Bottom() { return f.page.Chart()->xAxis->range(); }
    QCPRange Left() { return f.page.Chart()->yAxis->range(); }

    // Declared before f, so the registry is prepared before the page is built and reads it.
    TRegistrySetup registry;
    TPageFixture<TObservationFrame> f{&ZT_Blocks::ObservationSetupBlock};
};

class ObservationFromRegistryTest : public ObservationTest {
protected:
    // Entry 5 gives box 1 "Код". Box 2 is stored as enabled but on entry 0, which is the off
    // entry. Box 4 has an index but no DataEnable_4, so it stays unchecked. The track bar starts
    // at 7.
    ObservationFromRegistryTest()
        : ObservationTest({{"DataIndex_1", 5},
                           {"DataEnable_1", 1},
                           {"DataIndex_2", 0},
                           {"DataEnable_2", 1},
                           {"DataIndex_4", 12},
                           {"GraphObservationInterval", 7}})
    {
    }
};

} // namespace

TEST_F(ObservationTest, Delivery_NotANumberOrInfinityDrawsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Besides the zero drawn for NaN and both infinities, the keys are running positions 0 and 1
    // rather than the stamps 41 and 42. The last stamp goes to LastSampleCounter.
    f.page.AddSamples({Sample(41, {1.5f, nan, inf, -inf, 5, 6, 7}), Sample(42, {2, 2, 2, 2, 2, 2, 2})});
    const double expected[7] = {1.5, 0, 0, 0, 5, 6, 7};
    for (int n = 1; n <= 7; ++n) {
        ASSERT_EQ(Series(n)->data()->size(), 2) << n;
        EXPECT_EQ(Y(n, 0), expected[n - 1]) << n;
        EXPECT_EQ((Series(n)->data()->constBegin() + 1)->key, 1.0);
    }
    EXPECT_EQ(f.page.SamplePosition(), 2.0);
    EXPECT_EQ(f.page.LastSampleCounter(), 42u);
}

TEST_F(ObservationTest, Delivery_HandsTheTrackBarBackAndShowsTheSmoothedRate)
{
    auto* bar = f.Find<QSlider>("ObservationRequestInterval");
    TInteract record;
    const int positions[] = {3, 150};
    for (int position : positions) {
        bar->setValue(position);
        // TakeData copies the bar's current position into the record's Progress. Each move of the
        // bar is also stored as GraphObservationInterval.
        f.page.TakeData(record);
        EXPECT_EQ(record.Progress, position);
    }
    EXPECT_EQ(Stored("GraphObservationInterval"), 150);
    // The two empty deliveries above average with this one of four.
    f.page.AddSamples(std::vector<ObservationStruct>(4));
    // (0 + 0 + 4) / 3 = 1.333…, shown with two decimals.
    EXPECT_EQ(f.Find<QLineEdit>("RequestCount")->text(), "1.33");
}

TEST_F(ObservationTest, Init_WithoutRegistryValues_SelectsNothingAndPollsEvery200Ms)
{
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(Combo(n)->count(), 33);
        EXPECT_EQ(Combo(n)->currentIndex(), -1);
        EXPECT_FALSE(Check(n)->isChecked());
        EXPECT_FALSE(Series(n)->visible());
    }
    // Each list holds 33 entries, indices 0..32, and entry 32 is the last one.
    EXPECT_EQ(Combo(1)->itemText(32), "t_cpu");
    // 20 track-bar steps give the 200 ms named in the test, that is 10 ms a step.
    EXPECT_EQ(f.Find<QSlider>("ObservationRequestInterval")->value(), 20);
    // -1 means no series is tracked yet. The first Auto press then picks the first shown series.
    EXPECT_EQ(f.page.TrackedSeries(), -1);
}

TEST_F(ObservationFromRegistryTest, Init_TakesTheValuesAndStoresNothing)
{
    EXPECT_EQ(Combo(1)->currentText(), "Код");
    EXPECT_TRUE(Check(1)->isChecked());
    EXPECT_TRUE(Series(1)->visible());
    EXPECT_EQ(Check(1)->text(), "Код");
    EXPECT_EQ(Series(1)->name(), "Код");
    // "Отключен" clears its box even when the registry had it checked.
    EXPECT_FALSE(Check(2)->isChecked());
    EXPECT_EQ(Combo(4)->currentText(), "Код A");
    EXPECT_FALSE(Check(4)->isChecked());
    EXPECT_EQ(f.Find<QSlider>("ObservationRequestInterval")->value(), 7);
    // The start writes nothing back.
    EXPECT_EQ(Stored("DataEnable_2"), 1);
    EXPECT_EQ(Stored("DataIndex_3"), -100);
}

TEST_F(ObservationTest, SourceOff_ClearsTheBoxHidesTheSeriesAndStores)
{
    Select(2, 3);
    // Checking the box after choosing entry 3 makes the series visible and stores DataEnable_2 as
    // 1.
    Check(2)->click();
    ASSERT_TRUE(Series(2)->visible());
    EXPECT_EQ(Stored("DataEnable_2"), 1);
    Select(2, 0);
    EXPECT_FALSE(Check(2)->isChecked());
    EXPECT_FALSE(Series(2)->visible());
    EXPECT_EQ(Check(2)->text(), "Отключен");
    EXPECT_EQ(Stored("DataIndex_2"), 0);
    EXPECT_EQ(Stored("DataEnable_2"), 0);
    // DataIndex_1 reads -1 rather than Stored's -100, so a change on box 2 also writes box 1's
    // empty selection.
    EXPECT_EQ(Stored("DataIndex_1"), -1);
}

TEST_F(ObservationTest, Refresh_SelectsTheMetersSourcesAndStoresThem)
{
    for (int n = 1; n <= 7; ++n)
        f.host.Set(ZT_Fields::ObservationChanel(n), uint16_t(n + 20));
    // 40 is past the last index 32, so box 6 is left without a selection and its stored index is
    // -1. Every other box n gets entry n + 20, e.g. box 7 gets entry 27.
    f.host.Set(ZT_Fields::ObservationChanel(6), uint16_t(40));
    f.page.RefreshPage();
    EXPECT_EQ(Combo(1)->currentText(), "Ток Ind_B (мА)");
    EXPECT_EQ(Combo(6)->currentIndex(), -1);
    EXPECT_EQ(Stored("DataIndex_7"), 27);
    EXPECT_EQ(Stored("DataIndex_6"), -1);
    // The refresh stores the boxes as unchecked.
    EXPECT_EQ(Stored("DataEnable_1"), 0);
}

TEST_F(ObservationTest, SetGraphSetup_NeedsEverySourceThenWritesTheBlock)
{
    for (int n = 1; n <= 7; ++n)
        Combo(n)->setCurrentIndex(n == 3 ? -1 : n);
    Press("SetGraphSetup");
    EXPECT_EQ(f.host.log, std::vector<std::string>{"Не установлен источник данных"});
    EXPECT_TRUE(f.host.started.empty());

    // Entry 32 completes the set. The write then carries each box's index into its
    // ObservationChanel field, e.g. 32 for channel 3 and 7 for channel 7.
    Combo(3)->setCurrentIndex(32);
    Press("SetGraphSetup");
    EXPECT_EQ(f.host.started, std::vector<std::string>{"write ObservationSetupBlock"});
    // The device values are read while holding the helper's lock.
    TDeviceHelperLocker lock(f.host.device);
    EXPECT_EQ(f.host.device.Get(ZT_Fields::ObservationChanel(3)), 32);
    EXPECT_EQ(f.host.device.Get(ZT_Fields::ObservationChanel(7)), 7);
}

TEST_F(ObservationTest, GetGraphSetup_ReadsTheBlock)
{
    Press("GetGraphSetup");
    EXPECT_EQ(f.host.started, std::vector<std::string>{"read ObservationSetupBlock"});
}

TEST_F(ObservationTest, Scrolling_ShiftsTheBottomAxisBySamples)
{
    Fill(10);
    // With Scrolling on, each new sample moves both ends of the bottom axis by one key, so three
    // default-built samples shift it by exactly 3.
    Press("ProlongButton");
    const QCPRange before = Bottom();
    f.Find<QCheckBox>("Scrolling")->setChecked(true);
    f.page.AddSamples(std::vector<ObservationStruct>(3));
    EXPECT_DOUBLE_EQ(Bottom().lower, before.lower + 3);
    EXPECT_DOUBLE_EQ(Bottom().upper, before.upper + 3);
}

TEST_F(ObservationTest, Clear_YesEmptiesNoKeepsButBothResetTheCounterAndScrolling)
{
    // The first pass answers No (1) and keeps the 5 points. The second pass answers Yes (0) after
    // 5 more arrive, so only it ends with an empty series, sample position 0 and the bottom axis
    // back on auto.
    for (bool yes : {false, true}) {
        Fill(5);
        Press("ProlongButton");
        f.Find<QCheckBox>("Scrolling")->setChecked(true);
        TQuestionScope answer([yes](const TQuestion&) { return yes ? 0 : 1; });
        Press("ClearButton");
        EXPECT_EQ(f.page.LastSampleCounter(), 0u);
        EXPECT_FALSE(f.Find<QCheckBox>("Scrolling")->isChecked());
        EXPECT_EQ(Series(1)->data()->isEmpty(), yes);
        EXPECT_EQ(f.page.SamplePosition(), yes ? 0.0 : 5.0);
        EXPECT_EQ(f.page.BottomAuto(), yes);
    }
}

TEST_F(ObservationTest, Delete_RemovesTheVisiblePointsAndKeepsLaterKeys)
{
    Fill(20);
    f.page.Chart()->xAxis->setRange(5.5, 9.2);
    int32_t from = 0, to = 0;
    // The range 5.5..9.2 gives from 5 and to 9 as whole point indices.
    f.page.VisibleRange(from, to);
    EXPECT_EQ(from, 5);
    EXPECT_EQ(to, 9);
    // Points 5..8 are removed and 9 is kept, because the upper end is open. 20 − 4 = 16 points
    // remain, and the point after key 4 keeps key 9 and value 209, since keys are not renumbered.
    Press("DeleteButton");
    for (int n = 1; n <= 7; ++n)
        ASSERT_EQ(Series(n)->data()->size(), 16);
    EXPECT_EQ(Y(2, 4), 204);
    EXPECT_EQ(Y(2, 5), 209);
    EXPECT_EQ((Series(2)->data()->constBegin() + 5)->key, 9.0);
}

TEST_F(ObservationTest, VisibleRange_StaysWithinThePointsAfterDeletes)
{
    Fill(20);
    f.page.Chart()->xAxis->setRange(0, 15);
    Press("DeleteButton"); // 5 points left, keys 15..19
    Press("AllDataButton");
    int32_t from = 0, to = 0;
    f.page.VisibleRange(from, to);
    // The ends are point indices, not keys. Only 5 points remain, and both ends come out as 5, so
    // the analysis covers an empty range.
    EXPECT_EQ(from, 5);
    EXPECT_EQ(to, 5);
    EXPECT_EQ(f.page.Analysis(), "Диапазон: 5 - 5\r\n");
}

TEST_F(ObservationTest, Auto_TracksTheNextShownSeriesAndFitsItWithHalfMargins)
{
    Fill(10);
    Show(1, false);
    Show(2, false);
    // Auto steps from the tracked series (-1 at the start) to the next shown one, skipping hidden
    // indices 0 and 1. It also turns the left axis' auto mode off.
    Press("AutoButton");
    EXPECT_EQ(f.page.TrackedSeries(), 2);
    EXPECT_FALSE(f.page.LeftAuto());
    // Series 3 over indices 0..8 of x 0..9: 300 .. 308.
    EXPECT_DOUBLE_EQ(Left().lower, 296);
    // The span 308 − 300 = 8 gets half of itself, 4, added on each side: 296..312.
    EXPECT_DOUBLE_EQ(Left().upper, 312);
    // Four more presses walk through indices 3..6. The next press wraps past the hidden 0 and 1
    // back to 2.
    for (int i = 0; i < 4; ++i)
        Press("AutoButton");
    EXPECT_EQ(f.page.TrackedSeries(), 6);
    Press("AutoButton");
    EXPECT_EQ(f.page.TrackedSeries(), 2);

    // "Отслеживание" keeps the tracked series fitted as samples arrive.
    f.Find<QCheckBox>("Tracking")->setChecked(true);
    // Fill(0) shows all boxes again without adding samples, yet tracking stays on index 2.
    Fill(0);
    ObservationStruct s;
    s.Values[2] = 1000;
    // Default-built samples carry 1000 only in channel 3. Its points then span 300..1000, so the
    // half margin is 700 / 2 = 350.
    f.page.AddSamples({s, s});
    EXPECT_EQ(f.page.TrackedSeries(), 2);
    EXPECT_DOUBLE_EQ(Left().lower, 300 - 350);
    EXPECT_DOUBLE_EQ(Left().upper, 1000 + 350);
}

TEST_F(ObservationTest, ZoomOutThenIn_RestoresTheLeftSpan)
{
    Fill(10);
    f.page.Chart()->yAxis->setRange(100, 300);
    // Zoom out widens the left span by 1.3 about its centre: 200 × 1.3 = 260, still centred on
    // 200. Zoom in divides by 1.3 and brings back 100..300.
    Press("ZoomOutButton");
    EXPECT_NEAR(Left().size(), 260, 1e-9);
    EXPECT_NEAR(Left().center(), 200, 1e-9);
    Press("ZoomInButton");
    EXPECT_NEAR(Left().lower, 100, 1e-9);
    EXPECT_NEAR(Left().upper, 300, 1e-9);
    Press("ProlongButton");
    // All data puts both axes back on auto after the manual zooms and Prolong.
    Press("AllDataButton");
    EXPECT_TRUE(f.page.LeftAuto());
    EXPECT_TRUE(f.page.BottomAuto());
}

TEST_F(ObservationTest, Wheel_KeysChooseTheAxisAndTheMotion)
{
    // Each case holds the expected ranges after one notch. Shift with Ctrl zooms the bottom axis
    // about its centre by 1.2: 100 / 1.2 = 83.3 wide inward, 120 wide outward. Shift alone moves
    // it by a tenth of its span. Ctrl zooms the left axis about the pointer's 2.5: outward gives
    // 2.5 − 2.5 × 1.2 = −0.5 and 2.5 + 7.5 × 1.2 = 11.5. With no key, the left axis moves by a
    // tenth of its span.
    struct Case {
        Qt::KeyboardModifiers keys;
        int delta;
        QCPRange bottom, left;
    };
    // Bottom 0..100, left 0..10; the pointer at the left axis' value 2.5.
    const Case cases[] = {
        {Qt::ShiftModifier | Qt::ControlModifier, 120, {50 - 250.0 / 6, 50 + 250.0 / 6}, {0, 10}},
        {Qt::ShiftModifier | Qt::ControlModifier, -120, {-10, 110}, {0, 10}},
        {Qt::ShiftModifier, 120, {-10, 90}, {0, 10}},
        {Qt::ShiftModifier, -120, {10, 110}, {0, 10}},
        {Qt::ControlModifier, 120, {0, 100}, {2.5 - 2.5 / 1.2, 2.5 + 7.5 / 1.2}},
        {Qt::ControlModifier, -120, {0, 100}, {2.5 - 3, 2.5 + 9}},
        {Qt::NoModifier, 120, {0, 100}, {1, 11}},
        {Qt::NoModifier, -120, {0, 100}, {-1, 9}},
    };
    // The chart is sized and replotted first so its axis rect is laid out and coordToPixel gives a
    // real pixel row for 2.5.
    QCustomPlot* chart = f.page.Chart();
    chart->resize(400, 300);
    chart->replot();
    for (const Case& c : cases) {
        chart->xAxis->setRange(0, 100);
        chart->yAxis->setRange(0, 10);
        const QPointF at(chart->width() / 2.0, chart->yAxis->coordToPixel(2.5));
        // Sends one notch of 120, up or down, with the case's modifier keys.
        QWheelEvent wheel(at, chart->mapToGlobal(at), QPoint(), QPoint(0, c.delta), Qt::NoButton, c.keys,
                          Qt::NoScrollPhase, false);
        // ChartWheel reports the event as handled for every key combination listed.
        EXPECT_TRUE(f.page.ChartWheel(&wheel));
        EXPECT_NEAR(Bottom().lower, c.bottom.lower, 1e-6) << c.keys.toInt() << " " << c.delta;
        EXPECT_NEAR(Bottom().upper, c.bottom.upper, 1e-6) << c.keys.toInt() << " " << c.delta;
        EXPECT_NEAR(Left().lower, c.left.lower, 1e-6) << c.keys.toInt() << " " << c.delta;
        EXPECT_NEAR(Left().upper, c.left.upper, 1e-6) << c.keys.toInt() << " " << c.delta;
    }
}

TEST_F(ObservationTest, Analysis_EmptyRangeGivesOnlyTheRangeLine)
{
    // With no samples the analysis has only its range line, and pressing the button sends that
    // line to the log.
    Press("AnalyzeButton");
    EXPECT_EQ(f.host.log, std::vector<std::string>{"Диапазон: 0 - 0\r\n"});
}

TEST_F(ObservationTest, Analysis_SumsUpTheShownSeriesTwoToALine)
{
    for (int n = 1; n <= 7; ++n)
        Select(n, n);
    // All seven sources are set, but only series 1, 4 and 5 are shown, so only these three are
    // summed up.
    for (int n : {1, 4, 5})
        Show(n, true);
    // Series 1: 1, 3, 1, 3, 1; series 4: 2 everywhere; series 5: 4 everywhere.
    std::vector<ObservationStruct> samples;
    for (int i = 0; i < 5; ++i)
        samples.push_back(Sample(1, {i % 2 ? 3.0f : 1.0f, 0, 0, 2, 4, 0, 0}));
    // Series 1 over points 0..3 averages (1 + 3 + 1 + 3) / 4 = 2. Its noise sums each point's step
    // to the next, including point 3's step to point 4: 2 × 4 / 4 = 2, and 2 / 2 gives 100 %. The
    // odd third series shares its line with series 4 minus and over series 5: 2 − 4 = −2 and 2 / 4
    // = 0.5.
    f.page.AddSamples(samples);
    // Points 0..3 (the last x is the range's open end).
    EXPECT_EQ(f.page.Analysis(), "Диапазон: 0 - 4\r\n"
                                 "[Расход] Средний : 2 | Шум : 2 : Шум/Сигнал : 100 %     "
                                 "[Расход БИХФ] Средний : 2 | Шум : 0 : Шум/Сигнал : 0 %\r\n"
                                 "[Код] Средний : 4 | Шум : 0 : Шум/Сигнал : 0 %     "
                                 "[Расход БИХФ - Код] : -2 | [Расход БИХФ / Код] : 0.5\r\n");
}

TEST_F(ObservationTest, Analysis_LastPointOfASeriesAddsNoNoise)
{
    Fill(4);
    // Series 1 keeps its 4 points, the others lose their last.
    for (int n = 2; n <= 7; ++n)
        Series(n)->data()->remove(3);
    // Series 2's mean is (200 + 201 + 202) / 3 = 201, and its noise is (1 + 1) / 3 = 0.666667.
    f.page.Chart()->xAxis->setRange(0, 10);
    const std::string text = f.page.Analysis();
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "Диапазон: 0 - 3");
    // Series 2: 200, 201, 202 with differences 1 and 1 (none after 202).
    EXPECT_NE(text.find("[Расход БФ] Средний : 201 | Шум : 0.666667"), std::string::npos) << text;
}

TEST_F(ObservationTest, Readings_SaveAndLoadRoundTrip)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("readings.csv").toStdString();
    Fill(3);
    Series(2)->data()->clear();
    // Series 2 keeps a single point at key 0. The file therefore shows -1.5E-07 in row 0 and 0 in
    // rows 1 and 2, where it has no point.
    Series(2)->addData(0, -1.5e-7);
    ASSERT_TRUE(f.page.SaveReadings(path));
    EXPECT_EQ(f.host.log.back(), "Файл показаний " + path + " сохранен");
    const std::string text = ReadWholeFile(path);
    // The header starts with an empty cell for the key column, followed by the seven series names
    // joined with ';'.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              ";Расход;Расход БФ;Расход КИХФ;Расход БИХФ;Код;Код БФ;Код КИХФ");
    EXPECT_NE(text.find("\n0;100;-1.5E-07;300;400;500;600;700\n1;101;0;301;"), std::string::npos) << text;

    // Answer 0 accepts clearing the current readings before the load.
    TQuestionScope answer([](const TQuestion&) { return 0; });
    ASSERT_TRUE(f.page.LoadReadings(path));
    EXPECT_EQ(f.host.log.back(), "Файл показаний " + path + " загружен");
    ASSERT_EQ(Series(1)->data()->size(), 3);
    EXPECT_EQ(Y(1, 2), 102);
    EXPECT_DOUBLE_EQ(Y(2, 0), -1.5e-7);
    EXPECT_EQ(Y(2, 1), 0);
    // The loaded rows set the sample position to 3, one past the last key.
    EXPECT_EQ(f.page.SamplePosition(), 3.0);
    EXPECT_EQ(Series(5)->name(), "Код");
}

TEST_F(ObservationTest, Load_EmptyHeaderFieldUnchecksItsBoxAndReadsCommas)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("in.csv").toStdString();
    // The header's fourth field is empty. Row 1 has only four values, with a decimal comma in 1,5.
    // Row 2 has an empty cell, a non-number x, 1e3 and an eighth value. Lines end in CRLF or LF.
    WriteFileAtomically(path, ";A;B;;D;E;F;G\r\n7;1,5;-2;3;4\r\n8;;x;1e3;4;5;6;7;8\n");
    // Points already on the chart make the load ask whether to clear them.
    Fill(2);
    TQuestionScope answer([](const TQuestion&) { return 0; });
    ASSERT_TRUE(f.page.LoadReadings(path));
    ASSERT_EQ(answer.Asked.size(), 1u);
    EXPECT_EQ(answer.Asked[0].Text, QString::fromUtf8("Очистить текущие показания ?"));
    EXPECT_FALSE(Check(3)->isChecked());
    EXPECT_FALSE(Series(3)->visible());
    EXPECT_TRUE(Check(2)->isChecked());
    EXPECT_EQ(Check(4)->text(), "D");
    EXPECT_EQ(Series(7)->name(), "G");
    // Missing, empty and unreadable cells load as 0, 1,5 as 1.5 and 1e3 as 1000, and the extra 8
    // is dropped.
    const double expected[2][7] = {{1.5, -2, 3, 4, 0, 0, 0}, {0, 0, 1000, 4, 5, 6, 7}};
    for (int n = 1; n <= 7; ++n)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Y(n, i), expected[i][n - 1]) << n << " " << i;
    // The first cells 7 and 8 are not used as keys; the loaded points get keys 0 and 1.
    EXPECT_EQ((Series(1)->data()->constBegin() + 1)->key, 1.0);
}

TEST_F(ObservationTest, Files_FailuresAreLogged)
{
    // Both failures return false. The load's single log line names the path, while the save's is a
    // fixed text.
    TQuestionScope answer([](const TQuestion&) { return 1; });
    EXPECT_FALSE(f.page.LoadReadings("/nonexistent/readings.csv"));
    EXPECT_EQ(f.host.log.size(), 1u);
    EXPECT_NE(f.host.log[0].find("/nonexistent/readings.csv"), std::string::npos);
    EXPECT_FALSE(f.page.SaveReadings("/nonexistent/readings.csv"));
    EXPECT_EQ(f.host.log.back(), "Ошибка сохранения файла");
}

TEST_F(ObservationTest, ProposedFileName_CarriesTheSerialNumberAndTheTime)
{
    f.host.Set(ZT_Fields::SerialNumber, uint32_t(1234));
    const std::string name = f.page.ProposedFileName();
    // The name starts with the fixed prefix and the serial number padded to eight digits, 1234
    // becoming 00001234.
    EXPECT_EQ(name.rfind("Показания_ZT-А_00001234_", 0), 0u) << name;
    // The time part changes between runs, so only its length is compared, against a name with the
    // same year_month_day_hour_minute layout.
    EXPECT_EQ(name.size(), std::string("Показания_ZT-А_00001234_2024_03_05_14_07.csv").size()) << name;
}

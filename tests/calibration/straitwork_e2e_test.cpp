// The workbench in the workspace against the simulated meter: test runs
// integrated by the meter become points, the approximation of those points
// goes through the coefficients window into the calibration page, and the
// meter receives and returns it.

#include "calibration/straitkoefframe.h"
#include "calibration/straitworkframe.h"
#include "controls/goodtable.h"
#include "pages/calibrationframe.h"
#include "pages/currentparamframe.h"
#include "pages/impulseoutframe.h"
#include "pages/impulsesetupframe.h"
#include "tests/support/questions.h"
#include "tests/support/workspacefixture.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <cmath>

using namespace StraitNamespace;

TEST(StraitWorkE2E, IntegratedRunsApproximatedIntoTheCalibrationPageAndTheMeter)
{
    TWorkspaceFixture f;
    auto* work = f.workspace->PageOf<TStraitWork>(pgStraitWork);
    auto* calibration = f.workspace->PageOf<TCalibrationSetup>(pgCalibration);
    ASSERT_NE(work, nullptr);
    ASSERT_NE(calibration, nullptr);
    work->PacketTypeBox()->setCurrentIndex(0);
    work->PacketMethodBox()->setCurrentIndex(0);
    TStraitPacket* packet = work->CurrentPacket(true);

    // The output page's weights (m3 per impulse) reach the weight fields in
    // litres per impulse.
    auto* outputs = f.workspace->PageOf<TImpulseSetup>(pgImpulseOut);
    outputs->OutFrame(1)->findChild<QLineEdit*>("WeightEdit0")->setText("0.0025");
    outputs->OutFrame(2)->findChild<QLineEdit*>("WeightEdit0")->setText("1e-4");
    EXPECT_EQ(work->WeightEdit(1)->text(), "2.5");
    EXPECT_EQ(work->WeightEdit(2)->text(), "0.1");
    EXPECT_EQ(packet->Packet().GetImpulseWeight1(), 2.5);

    // Three runs: the meter integrates a steady flow, the page of current
    // parameters shows its integrators, "Добавить точку" takes them and
    // the rig's reference flow is typed in.
    const double flows[] = {2, 10, 40};
    for (double q : flows) {
        f.sim->Device().SetFlow(static_cast<float>(q), 0);
        f.workspace->ToggleIntegration(false);
        ASSERT_TRUE(f.WaitIdle());
        TWorkspaceFixture::WaitFor([] { return false; }, 300);
        ASSERT_TRUE(f.workspace->ReadPage(pgCurrent, false));
        ASSERT_TRUE(f.WaitIdle());
        work->AddPointButton()->click();
        f.workspace->ToggleIntegration(true);
        ASSERT_TRUE(f.WaitIdle());

        const int row = static_cast<int>(packet->Packet().PointCount()) - 1;
        int getColumn = -1;
        for (int j = 0; j < packet->Model()->columnCount(); ++j)
            if (packet->Model()->CatalogueColumn(j) == scGet)
                getColumn = j;
        ASSERT_TRUE(packet->Model()->setData(packet->Model()->index(row, getColumn), QString::number(q)));
    }
    ASSERT_EQ(packet->Packet().PointCount(), 3u);
    const TIntegrationValuesStruct shown = f.workspace->PageOf<TCurrentParams>(pgCurrent)->IntegrationValues();
    const StraitPoint& last = packet->Packet().Point(2);
    EXPECT_EQ(last.Eizm, shown.CodeIntegrator);
    EXPECT_EQ(last.Tet, shown.TimeIntegrator);
    EXPECT_GT(last.Eizm, packet->Packet().Point(1).Eizm);
    EXPECT_GT(last.Tet, 0.2);

    // "Границы" with the sections accepted as distributed, then
    // "Аппроксимация": one segment through the three sections, which gives
    // the reference flows back from the meter's codes, near enough.
    work->SelectSections = [](StraitPointList&) { return true; };
    work->BoundariesButton()->click();
    work->ApproximationButton()->click();
    EXPECT_TRUE(f.Logged("Аппроксимация выполнена"));
    const LineList lines = packet->Packet().GetLines();
    ASSERT_EQ(lines.size(), 1u);
    for (size_t i = 0; i < 3; ++i) {
        const StraitPoint& p = packet->Packet().Point(i);
        EXPECT_EQ(p.numSection, i + 1);
        // The simulated meter's averaged code follows the flow only roughly.
        EXPECT_NEAR(p.Gizm, p.Get, p.Get * 0.15) << i;
    }

    // The calibration page as the meter holds it; then "Коэффициенты": the
    // window's "Установить в настройки" puts the segments into the page's
    // direct table, and OK gives the packet the window's five rows.
    f.workspace->SelectPage(pgCalibration);
    calibration->findChild<QPushButton*>("GetSetup")->click();
    ASSERT_TRUE(f.WaitIdle());
    QTimer::singleShot(0, [] {
        auto* window = qobject_cast<TStraitKoeficient*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        window->findChild<QPushButton*>("SetDirect")->click();
        window->findChild<QPushButton*>("OkButton")->click();
    });
    work->CoefficientsButton()->click();
    EXPECT_EQ(packet->Packet().GetLines().size(), 5u);
    const QString a = calibration->KoefTable(false)->Cells(0, 2);
    EXPECT_NEAR(a.toDouble(), lines[0].A, 1e-8);

    // The calibration page writes them to the meter and reads them back.
    calibration->findChild<QPushButton*>("SetSetup")->click();
    ASSERT_TRUE(f.WaitIdle());
    EXPECT_TRUE(f.Logged("Калибровочные коэффициенты установлены"));
    EXPECT_NEAR(f.sim->Device().HoldingFloat(40177), lines[0].A, 1e-8);
    calibration->KoefTable(false)->SetCells(0, 2, "");
    calibration->findChild<QPushButton*>("GetSetup")->click();
    ASSERT_TRUE(f.WaitIdle());
    EXPECT_EQ(calibration->KoefTable(false)->Cells(0, 2), a);

    // Closing asks about the unsaved packet, showing its tab; No keeps the
    // program open. A cleared packet counts as saved.
    work->findChild<QAction*>("AddPacket")->trigger();
    {
        TQuestionScope no([](const TQuestion&) { return 1; });
        EXPECT_FALSE(f.workspace->CanCloseWorkspace());
        ASSERT_EQ(no.Asked.size(), 1u);
        EXPECT_EQ(no.Asked[0].Text, QString::fromUtf8("Пакет не сохранен\nВыйти из программы ?"));
    }
    EXPECT_EQ(work->CurrentPacket(false), packet);
    TQuestionScope yes([](const TQuestion&) { return 0; });
    work->findChild<QAction*>("ClearPacket")->trigger();
    EXPECT_TRUE(f.workspace->CanCloseWorkspace());
    EXPECT_EQ(yes.Asked.size(), 1u) << "only the clear was asked";
}

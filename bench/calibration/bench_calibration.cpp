// The packet table with 10 000 points on the screen (1280 × 800): the time
// from one typed cell to the painted table (the row recomputed and
// redrawn), and from a weight change to the painted table (every point
// recomputed, the whole model announced changed).

#include "calibration/straitpacketframe.h"
#include "tests/support/qtapp.h"

#include <QCoreApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

using namespace StraitNamespace;

namespace {

constexpr int kPoints = 10000;

// A calibration packet by reference meter with both pulse outputs checked,
// so that every derived column is computed.
void Fill(TStraitPacket& table)
{
    table.Packet().SetMode(PacketMode{0, 0, 1, 2});
    table.Packet().SetLines({LineApproximation{0.001, 0.01, 20000}, LineApproximation{0.00101, 0, 1e9}});
    StraitPointList points(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        StraitPoint& p = points[static_cast<size_t>(i)];
        p.tet = 20 + i % 7;
        p.Get = 0.5 + i * 0.01;
        p.Tet = 60;
        p.Eizm = p.Get * 1000 + i % 13;
        p.N1out = 1000 + i;
        p.T1out = 60;
        p.N2out = 2000 + i;
        p.T2out = 60;
    }
    table.Packet().SetPoints(points);
}

struct Shown : TQtApp {
    Shown()
    {
        table.resize(1280, 800);
        table.show();
        QCoreApplication::processEvents(); // the window is exposed before it paints
        Fill(table);
        table.Table()->scrollTo(table.Model()->index(kPoints / 2, 0));
        table.Table()->viewport()->repaint();
    }
    TStraitPacket table;
};

void BM_EditOneCell(benchmark::State& state)
{
    Shown s;
    TStraitPacketModel& model = *s.table.Model();
    const QModelIndex cell = model.index(kPoints / 2, 7); // Gэт
    int n = 0;
    for (auto _ : state) {
        model.setData(cell, QString::number(3 + (++n % 10)), Qt::EditRole);
        s.table.Table()->viewport()->repaint();
    }
    state.counters["points"] = static_cast<double>(s.table.Packet().PointCount());
}
BENCHMARK(BM_EditOneCell)->Unit(benchmark::kMillisecond);

void BM_RecomputeAllAndPaint(benchmark::State& state)
{
    Shown s;
    int n = 0;
    for (auto _ : state) {
        s.table.Packet().SetImpulseWeight1(1 + (++n % 10) * 0.1);
        s.table.Table()->viewport()->repaint();
    }
    state.counters["points"] = static_cast<double>(s.table.Packet().PointCount());
}
BENCHMARK(BM_RecomputeAllAndPaint)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

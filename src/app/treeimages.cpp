/*
 * Draws the small icons of the tree entries on demand. TreeImage maps an index to one of the
 * drawing functions, paints that shape antialiased on a transparent square pixmap and keeps the
 * icon by index, so each shape is painted at most once per run. Every drawing function works in
 * the same fixed 24 by 24 coordinate space and sets its own pen and brush before drawing. An index
 * with no drawing gives a null icon.
 */
#include "app/treeimages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <map>

namespace {

// Side of the pixmap in pixels. Every drawing function uses fixed coordinates between 0 and 24, so
// changing this alone scales nothing: it would crop the shapes or leave empty space.
constexpr int kSize = 24;

void Gauge(QPainter& p)
{
    p.setPen(QPen(QColor(30, 90, 170), 2));
    p.setBrush(QColor(225, 238, 252));
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.setPen(QPen(QColor(30, 90, 170), 1.5));
    for (int i = 0; i <= 4; ++i) {
        // Angles run from π to 2π in quarter steps, and y grows downwards, so the five ticks sit
        // on the upper half circle around (12, 13). For example, i = 0 is at the left, i = 2
        // points straight up and i = 4 is at the right, each tick running from radius 7 to 9.
        const double a = M_PI * (1.0 + i / 4.0);
        p.drawLine(QPointF(12 + 7 * std::cos(a), 13 + 7 * std::sin(a)),
                   QPointF(12 + 9 * std::cos(a), 13 + 9 * std::sin(a)));
    }
    p.setPen(QPen(QColor(200, 40, 30), 2, Qt::SolidLine, Qt::RoundCap));
    // The needle points up and to the right from the hub at (12, 13).
    p.drawLine(QPointF(12, 13), QPointF(17, 7));
    p.setBrush(QColor(200, 40, 30));
    p.drawEllipse(QPointF(12, 13), 1.5, 1.5);
}

void Archive(QPainter& p)
{
    p.setPen(QPen(QColor(120, 80, 30), 1.5));
    p.setBrush(QColor(230, 190, 120));
    // A lid strip sits above the box body; the short line at y = 14 is the handle.
    p.drawRect(QRectF(3, 4, 18, 6));
    p.drawRect(QRectF(4, 10, 16, 11));
    p.drawLine(QPointF(9, 14), QPointF(15, 14));
}

void Drop(QPainter& p)
{
    QPainterPath path;
    path.moveTo(12, 2);
    // Four cubic segments form the drop: a pointed tip at (12, 2) and a round bottom that reaches
    // y = 22.
    path.cubicTo(12, 2, 4, 12, 4, 15);
    path.cubicTo(4, 20, 8, 22, 12, 22);
    path.cubicTo(16, 22, 20, 20, 20, 15);
    path.cubicTo(20, 12, 12, 2, 12, 2);
    p.setPen(QPen(QColor(0, 110, 140), 1.5));
    p.setBrush(QColor(80, 180, 220));
    p.drawPath(path);
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree. The arc starts at 180° (the left side) and
    // spans 70° counter-clockwise, which puts the highlight along the lower left inside the drop.
    p.drawArc(QRectF(7, 12, 8, 8), 180 * 16, 70 * 16);
}

void Journal(QPainter& p)
{
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(QColor(250, 250, 240));
    // The page body is drawn first, then the dark spine over its left 3 pixels, then text lines at
    // y = 7, 11 and 15.
    p.drawRect(QRectF(5, 2, 14, 20));
    p.setBrush(QColor(90, 110, 160));
    p.drawRect(QRectF(5, 2, 3, 20));
    p.setPen(QPen(QColor(120, 120, 120), 1));
    for (int y = 7; y <= 17; y += 4)
        p.drawLine(QPointF(10, y), QPointF(17, y));
}

void Gear(QPainter& p)
{
    p.setPen(QPen(QColor(70, 70, 80), 1.5));
    p.setBrush(QColor(170, 175, 185));
    QPainterPath path;
    for (int i = 0; i < 16; ++i) {
        const double a = i * M_PI / 8.0;
        // Sixteen corners alternate between radius 10.5 and 7.5 in steps of π/8, which gives eight
        // teeth. closeSubpath joins the last corner back to the first.
        const double r = i % 2 == 0 ? 10.5 : 7.5;
        const QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    p.drawPath(path);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 12), 3, 3);
}

void Sliders(QPainter& p)
{
    p.setPen(QPen(QColor(80, 80, 80), 1.5));
    for (int x : {6, 12, 18})
        p.drawLine(QPointF(x, 3), QPointF(x, 21));
    p.setBrush(QColor(60, 150, 80));
    // Each of the three tracks gets one knob, each at a different height.
    p.drawRect(QRectF(3, 13, 6, 4));
    p.drawRect(QRectF(9, 6, 6, 4));
    p.drawRect(QRectF(15, 15, 6, 4));
}

void Scale(QPainter& p)
{
    p.setPen(QPen(QColor(130, 90, 20), 1.5));
    p.setBrush(QColor(245, 215, 110));
    p.save();
    p.translate(12, 12);
    // The shape is drawn in a frame centred on the icon and turned 45° so its long side rises to
    // the right. save/restore keeps the rotation from reaching later drawing on the same painter.
    p.rotate(-45);
    p.drawRect(QRectF(-11, -4, 22, 8));
    for (int i = -8; i <= 8; i += 4)
        p.drawLine(QPointF(i, -4), QPointF(i, i % 8 == 0 ? 1 : -1));
    p.restore();
}

void Pulses(QPainter& p)
{
    p.setPen(QPen(QColor(150, 40, 150), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // Two square pulses run between the baseline y = 18 and the top y = 6; MiterJoin keeps the
    // corners sharp.
    const QPointF wave[] = {{2, 18},  {5, 18}, {5, 6},  {10, 6},  {10, 18},
                            {14, 18}, {14, 6}, {19, 6}, {19, 18}, {22, 18}};
    p.drawPolyline(wave, int(std::size(wave)));
}

// A chip with its legs: the measuring system's settings.
void Chip(QPainter& p)
{
    p.setPen(QPen(QColor(60, 60, 70), 1.5));
    for (int i = 0; i < 3; ++i) {
        // Legs sit at 7.5, 12 and 16.5 on each of the four sides. They are drawn before the body
        // so the body covers their inner ends.
        const double at = 7.5 + i * 4.5;
        p.drawLine(QPointF(at, 2), QPointF(at, 6));
        p.drawLine(QPointF(at, 18), QPointF(at, 22));
        p.drawLine(QPointF(2, at), QPointF(6, at));
        p.drawLine(QPointF(18, at), QPointF(22, at));
    }
    p.setBrush(QColor(70, 90, 110));
    p.drawRect(QRectF(5, 5, 14, 14));
    p.setBrush(QColor(200, 205, 215));
    p.drawEllipse(QPointF(8.5, 8.5), 1.5, 1.5);
}

// A wrench: the service parameters.
void Wrench(QPainter& p)
{
    p.save();
    p.translate(12, 12);
    // The wrench is turned 45° about the centre. The white rectangle over the top of the round
    // head cuts the jaw opening.
    p.rotate(45);
    p.setPen(QPen(QColor(70, 70, 80), 1.5));
    p.setBrush(QColor(180, 185, 195));
    p.drawRect(QRectF(-2.5, -3, 5, 13));
    p.drawEllipse(QPointF(0, -6), 5.5, 5.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-2, -12, 4, 6));
    p.restore();
}

// An "i" in a circle: the service information.
void Info(QPainter& p)
{
    p.setPen(QPen(QColor(30, 90, 170), 1.5));
    p.setBrush(QColor(60, 130, 210));
    p.drawEllipse(QRectF(2, 2, 20, 20));
    // With no pen, the dot and stem stay plain white shapes on the blue disc.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 7.5), 1.8, 1.8);
    p.drawRect(QRectF(10.5, 10.5, 3, 8));
}

// A rising line on axes: the readings graph.
void Chart(QPainter& p)
{
    p.setPen(QPen(QColor(80, 80, 80), 1.5));
    p.drawLine(QPointF(3, 3), QPointF(3, 21));
    p.drawLine(QPointF(3, 21), QPointF(21, 21));
    p.setPen(QPen(QColor(40, 140, 60), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF line[] = {{5, 17}, {9, 12}, {13, 14}, {17, 7}, {21, 5}};
    p.drawPolyline(line, int(std::size(line)));
}

// A sine period: the ADC signal.
void Wave(QPainter& p)
{
    p.setPen(QPen(QColor(120, 60, 160), 2, Qt::SolidLine, Qt::RoundCap));
    QPainterPath path;
    path.moveTo(2, 12);
    path.cubicTo(5, 0, 9, 0, 12, 12);
    path.cubicTo(15, 24, 19, 24, 22, 12);
    // Without a brush the open curve is only stroked; a fill would close it into two lobes.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

} // namespace

QIcon TreeImage(int index)
{
    // Icons are kept for the whole run. Only indices with a drawing are stored, so an unknown
    // index returns a fresh null icon on every call.
    static std::map<int, QIcon> cache;
    if (auto it = cache.find(index); it != cache.end())
        return it->second;
    // Indices 13 to 15, and any index outside 1 to 12 and 16, fall to the default case.
    void (*draw)(QPainter&) = nullptr;
    switch (index) {
    case 1:
        draw = Gauge;
        break;
    case 2:
        draw = Archive;
        break;
    case 3:
        draw = Drop;
        break;
    case 4:
        draw = Journal;
        break;
    case 5:
        draw = Gear;
        break;
    case 6:
        draw = Chip;
        break;
    case 7:
        draw = Wrench;
        break;
    case 8:
        draw = Sliders;
        break;
    case 9:
        draw = Scale;
        break;
    case 10:
        draw = Info;
        break;
    case 11:
        draw = Chart;
        break;
    case 12:
        draw = Wave;
        break;
    case 16:
        draw = Pulses;
        break;
    default:
        return {};
    }
    QPixmap pixmap(kSize, kSize);
    // The pixmap starts transparent so only the drawn shape shows over the tree's background.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // Painting ends before the pixmap goes into the icon and the cache.
    painter.end();
    return cache[index] = QIcon(pixmap);
}

/*
 * Renders a StraitReport as the bytes of an A4 PDF. ReportPdf makes sure a Qt application exists.
 * It then runs TReportLayout twice over the same report. The first run has no painter and writes
 * into a throwaway buffer, only to count the pages. The second paints into the real buffer and is
 * given that count for the footers. Both runs must make the same page-break decisions, since the
 * second trusts the first's count. To keep them in step, every step measures its height, calls
 * Need to break the page if the block would cross Bottom, then advances Y, whether or not it
 * paints.
 */
#include "calibration/straitreportpdf.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

namespace StraitNamespace {

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Every layout length is in device dots at this resolution; Setup gives the writer the same value,
// so paintRectPixels, font metrics and painter coordinates agree.
constexpr int kResolution = 300; // dots per inch of the layout

double Mm(double mm)
{
    // Millimetres to dots at 300 per inch: Mm(10) = 10 × 300 / 25.4 ≈ 118.1 dots.
    return mm * kResolution / 25.4;
}

QFont ReportFont(double points, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // The style hint lets Qt pick another sans-serif face when this family is not installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Lays the document out page by page. It runs twice: once without a
// painter to count the pages, then painting, so that every page can say
// "Страница N из M".
class TReportLayout {
public:
    // PageCount appears only in the footer text; the counting pass passes 0 and never paints it,
    // because it has no painter.
    TReportLayout(QPdfWriter& writer, QPainter* painter, const StraitReport& report, int pageCount)
        : Writer(writer), Painter(painter), Report(report), PageCount(pageCount)
    {
        // The printable rectangle in dots; its height minus 10 mm is where content stops. The
        // footer's rule lies at Bottom + 3 mm and its text band at Bottom + 4 to + 10 mm, which
        // ends exactly at the rectangle's bottom.
        const QRectF paint = writer.pageLayout().paintRectPixels(kResolution);
        Width = paint.width();
        Bottom = paint.height() - Mm(10); // the footer's band
    }

    int Pages() const { return Page; }

    // Both passes run this same sequence, so each branch depends only on the report, never on
    // whether there is a painter; otherwise the two page counts would differ.
    void Run()
    {
        StartPage();
        Text(ReportFont(15, true), Q(ReportTitle(Report)), Qt::AlignHCenter);
        Space(Mm(4));
        Heading();
        Section("Результаты измерений");
        Table(ReportPointTable(Report));
        if (const std::string excluded = ReportExcludedText(Report); !excluded.empty())
            Text(ReportFont(9), Q(excluded));
        // The limit section appears only for a verification report; Graph uses the same test to
        // decide whether to draw the limit steps and their legend.
        if (Report.Verification()) {
            Section("Допускаемая погрешность");
            const ReportTable limits = ReportLimitTable(Report);
            if (limits.Rows.empty())
                Text(ReportFont(9), QString::fromUtf8("Таблица допусков не задана"));
            else
                Table(limits, Width * 0.6);
        }
        // Reserving 80 mm with the caption keeps the caption on the page where the graph lands,
        // because Graph asks Need for exactly that height.
        Section("График погрешности", Mm(80));
        Graph(Mm(80));
        Section("Аппроксимация");
        const ReportTable segments = ReportSegmentTable(Report);
        if (segments.Rows.empty())
            Text(ReportFont(9), QString::fromUtf8("Отрезков аппроксимации нет"));
        else
            Table(segments, Width * 0.8);
        if (const ReportTable koef = ReportKoefTable(Report); !koef.Rows.empty()) {
            Section("Коэффициенты прибора до и после записи");
            Table(koef);
        }
        if (const std::string verdict = ReportVerdictText(Report); !verdict.empty()) {
            Space(Mm(5));
            Text(ReportFont(12, true), Q(verdict));
        }
        Space(Mm(10));
        // Moves the signature lines to a new page when less than 25 mm remain, rather than
        // starting them at the foot of a page.
        Need(Mm(25));
        for (const std::string& line : ReportSignatures(Report)) {
            Text(ReportFont(10), Q(line));
            Space(Mm(5));
        }
    }

private:
    // Measured against the writer as paint device, so widths come out in the painter's dots in
    // both passes, even without a painter.
    QFontMetricsF Metrics(const QFont& font) const { return QFontMetricsF(font, &Writer); }

    void StartPage()
    {
        // The first page exists as soon as the painter opens on the writer, so newPage is only
        // called from the second page on, and only when painting; the counting pass just counts.
        if (Page > 0 && Painter)
            Writer.newPage();
        ++Page;
        Y = 0;
        if (!Painter)
            return;
        const QFont font = ReportFont(8);
        Painter->setFont(font);
        Painter->setPen(Qt::black);
        const QRectF band(0, Bottom + Mm(4), Width, Mm(6));
        QString left = Q(ReportTitle(Report));
        if (!Report.Setup.SerialNumber.empty())
            left += QString::fromUtf8(", зав. № ") + Q(Report.Setup.SerialNumber);
        Painter->drawText(band, Qt::AlignLeft | Qt::AlignVCenter, left);
        Painter->drawText(band, Qt::AlignRight | Qt::AlignVCenter,
                          QString::fromUtf8("Страница %1 из %2").arg(Page).arg(PageCount));
        Painter->drawLine(QPointF(0, Bottom + Mm(3)), QPointF(Width, Bottom + Mm(3)));
    }

    // Breaks only when the block would cross Bottom and something is already on the page. A block
    // taller than a page therefore starts at the top and runs past Bottom, instead of opening
    // empty pages without end.
    void Need(double height)
    {
        if (Y + height > Bottom && Y > 0)
            StartPage();
    }

    void Space(double height) { Y += height; }

    // A paragraph across the page width, wrapped at words.
    void Text(const QFont& font, const QString& text, Qt::Alignment align = Qt::AlignLeft)
    {
        const int flags = int(align) | Qt::TextWordWrap;
        // The practically unbounded box gives the full wrapped height before the break decision is
        // made.
        const double height = Metrics(font).boundingRect(QRectF(0, 0, Width, 1e6), flags, text).height();
        Need(height);
        if (Painter) {
            Painter->setFont(font);
            Painter->drawText(QRectF(0, Y, Width, height), flags, text);
        }
        Y += height;
    }

    // A caption never ends a page alone: `following` is the height of
    // what must come with it.
    void Section(const char* caption, double following = 0)
    {
        Space(Mm(5));
        const QFont font = ReportFont(11, true);
        // Three caption lines plus what follows must fit. For the graph that is 3 × line height +
        // 80 mm; if it does not fit, the caption moves to the next page together with the graph.
        Need(Metrics(font).height() * 3 + following);
        Text(font, QString::fromUtf8(caption));
        Space(Mm(1.5));
    }

    // The heading: labels in the left column, values beside them.
    void Heading()
    {
        const QFont label = ReportFont(10), value = ReportFont(10, true);
        const auto lines = ReportHeading(Report);
        double labelWidth = 0;
        for (const auto& [l, v] : lines)
            labelWidth = std::max(labelWidth, Metrics(label).horizontalAdvance(Q(l) + ":"));
        // The label column is the widest label with its colon plus 4 mm, capped at 55% of the
        // page. Longer labels wrap inside it, 2 mm narrower than the column to leave a gap.
        labelWidth = std::min(labelWidth + Mm(4), Width * 0.55);
        const int flags = Qt::AlignLeft | Qt::TextWordWrap;
        for (const auto& [l, v] : lines) {
            const QRectF valueBox(labelWidth, 0, Width - labelWidth, 1e6);
            // A row is as tall as the taller of its wrapped label and its wrapped value.
            const double height =
                std::max(Metrics(label)
                             .boundingRect(QRectF(0, 0, labelWidth - Mm(2), 1e6), flags, Q(l) + ":")
                             .height(),
                         Metrics(value).boundingRect(valueBox, flags, Q(v)).height());
            Need(height);
            if (Painter) {
                Painter->setFont(label);
                Painter->drawText(QRectF(0, Y, labelWidth - Mm(2), height), flags, Q(l) + ":");
                Painter->setFont(value);
                Painter->drawText(QRectF(labelWidth, Y, Width - labelWidth, height), flags, Q(v));
            }
            Y += height + Mm(0.6);
        }
    }

    // A ruled table; the captions are repeated on every page it spans.
    void Table(const ReportTable& table, double width = 0)
    {
        if (width <= 0)
            width = Width;
        const QFont head = ReportFont(8, true), body = ReportFont(8.5);
        const double pad = Mm(1.2);
        const size_t n = table.Captions.size();
        // Natural widths: the widest cell and the longest caption word.
        std::vector<double> widths(n, 0);
        // A column's natural width is the widest single word of its caption (captions may wrap at
        // spaces) or its widest body cell, plus padding on both sides. A row's cells beyond the
        // caption count are ignored.
        for (size_t c = 0; c < n; ++c) {
            for (const QString& word : Q(table.Captions[c]).split(' '))
                widths[c] = std::max(widths[c], Metrics(head).horizontalAdvance(word));
            for (const auto& row : table.Rows)
                if (c < row.size())
                    widths[c] = std::max(widths[c], Metrics(body).horizontalAdvance(Q(row[c])));
            widths[c] += 2 * pad;
        }
        double total = 0;
        for (double w : widths)
            total += w;
        // Scaled so the columns fill exactly `width`; the max with 1 avoids dividing by zero.
        // Example: natural widths 100 and 300 dots in a 2000-dot table become 500 and 1500.
        for (double& w : widths)
            w *= width / std::max(total, 1.0);
        const int headFlags = Qt::AlignCenter | Qt::TextWordWrap;
        double headHeight = 0;
        for (size_t c = 0; c < n; ++c)
            headHeight = std::max(headHeight, Metrics(head)
                                                  .boundingRect(QRectF(0, 0, widths[c] - 2 * pad, 1e6),
                                                                headFlags, Q(table.Captions[c]))
                                                  .height());
        headHeight += 2 * pad;
        // Body rows are one line tall; their cells are drawn without the word-wrap flag.
        const double rowHeight = Metrics(body).height() + 2 * pad;

        auto drawRow = [&](const std::vector<std::string>& cells, const QFont& font, double height, int flags,
                           bool shaded) {
            // Callers still advance Y when there is no painter, so the counting pass lays the
            // table out identically.
            if (!Painter)
                return;
            Painter->setFont(font);
            double x = 0;
            for (size_t c = 0; c < n; ++c) {
                const QRectF box(x, Y, widths[c], height);
                if (shaded)
                    Painter->fillRect(box, QColor(235, 235, 235));
                Painter->setPen(QPen(Qt::black, Mm(0.2)));
                Painter->drawRect(box);
                if (c < cells.size())
                    Painter->drawText(box.adjusted(pad, pad, -pad, -pad), flags, Q(cells[c]));
                x += widths[c];
            }
        };
        auto header = [&] {
            // The caption row asks for room for itself and one body row, so captions never end a
            // page alone.
            Need(headHeight + rowHeight);
            drawRow(table.Captions, head, headHeight, headFlags, true);
            Y += headHeight;
        };
        header();
        for (const auto& row : table.Rows) {
            // When a row would cross Bottom, header() breaks the page (Y > 0 here, since the
            // captions were placed) and repeats the captions on the new page.
            if (Y + rowHeight > Bottom)
                header();
            drawRow(row, body, rowHeight, Qt::AlignCenter, false);
            Y += rowHeight;
        }
    }

    // Error against flow: a logarithmic flow axis in decades, a linear
    // error axis symmetric about zero, the permitted error as dashed steps.
    void Graph(double height)
    {
        // The height is reserved and Y advanced before the painter test, so the counting pass
        // consumes the same space.
        Need(height);
        const QRectF frame(0, Y, Width, height);
        Y += height;
        if (!Painter)
            return;

        // A point in blue, in red beyond its limit, in grey without one.
        const QColor blue(0, 70, 160), red(210, 0, 0), grey(150, 150, 150);
        struct Dot {
            double Flow, Error;
            QColor Color;
        };
        std::vector<Dot> dots;
        bool unlimited = false;
        for (const ReportPointStruct& p : Report.Points)
            if (p.Error && p.Flow > 0 && std::isfinite(p.Flow) && std::isfinite(*p.Error)) {
                const bool none = p.Verdict == PointVerdict::NoLimit;
                unlimited = unlimited || none;
                dots.push_back({p.Flow, *p.Error,
                                p.Verdict == PointVerdict::Fail ? red
                                : none                          ? grey
                                                                : blue});
            }
        const ErrorLimitTable limits = Report.Verification() ? Report.Setup.Limits : ErrorLimitTable{};

        // low starts huge and high at zero, so the first dot sets both; extent ends as the largest
        // absolute error or limit.
        double low = 1e300, high = 0, extent = 0;
        for (const Dot& d : dots) {
            low = std::min(low, d.Flow);
            high = std::max(high, d.Flow);
            extent = std::max(extent, std::fabs(d.Error));
        }
        for (const ErrorLimitStruct& l : limits)
            extent = std::max(extent, l.Limit);
        // Without dots the flow axis falls back to 1 to 10.
        if (dots.empty())
            low = 1, high = 10;
        // The flow axis spans whole decades: flows from 0.3 to 25 give decades -1 to 2, so 0.1 to
        // 100. A single flow of 10 gives 1 and 1, so the top decade is raised to 2, giving 10 to
        // 100.
        const double decadeLow = std::floor(std::log10(low));
        double decadeHigh = std::ceil(std::log10(high));
        if (decadeHigh <= decadeLow)
            decadeHigh = decadeLow + 1;
        // A tick step of 1, 2 or 5 times a power of ten, five to ten ticks.
        extent = std::max(extent * 1.15, 0.5);
        // Worked: a largest error of 3 gives extent 3.45, raw 0.8625, power 0.1 and ratio 8.625,
        // so step 1 and extent 4: the axis is ±4 with lines every 1.
        const double raw = extent / 4;
        const double power = std::pow(10.0, std::floor(std::log10(raw)));
        const double step = raw / power <= 1   ? power
                            : raw / power <= 2 ? 2 * power
                            : raw / power <= 5 ? 5 * power
                                               : 10 * power;
        extent = std::ceil(extent / step) * step;

        const QFont font = ReportFont(7.5);
        const QFontMetricsF metrics = Metrics(font);
        // 16 mm on the left for the error labels and 16 mm below for the flow labels, the axis
        // title and the legend.
        const QRectF plot = frame.adjusted(Mm(16), Mm(3), -Mm(4), -Mm(16));
        // X maps log10 of flow linearly across the plot; Yof puts zero at the plot's vertical
        // centre and ±extent at its top and bottom edges.
        auto X = [&](double flow) {
            return plot.left() + (std::log10(flow) - decadeLow) / (decadeHigh - decadeLow) * plot.width();
        };
        auto Yof = [&](double error) { return plot.center().y() - error / extent * plot.height() / 2; };

        QPainter& p = *Painter;
        p.save();
        p.setFont(font);
        const QPen grid(QColor(200, 200, 200), Mm(0.15));
        const QPen axis(Qt::black, Mm(0.25));
        // Flow ticks: every decade labelled, 2 and 5 between them.
        for (double d = decadeLow; d <= decadeHigh; ++d)
            for (int m : {1, 2, 5}) {
                const double flow = m * std::pow(10.0, d);
                // In the top decade only the 1× tick remains, since 2× and 5× exceed it; the 1e-9
                // tolerance absorbs rounding in log10 of an exact power of ten.
                if (std::log10(flow) > decadeHigh + 1e-9)
                    continue;
                const double x = X(flow);
                p.setPen(grid);
                p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
                p.setPen(axis);
                const QString label = QString::number(flow, 'g', 6);
                p.drawText(QRectF(x - Mm(8), plot.bottom() + Mm(0.8), Mm(16), metrics.height()),
                           Qt::AlignHCenter, label);
            }
        // The bound of half a step past extent makes sure the top line is reached despite
        // accumulated rounding. The line nearest zero gets the axis pen and is labelled exactly 0,
        // since repeated additions of step can leave a tiny residue there.
        for (double e = -extent; e <= extent + step / 2; e += step) {
            const double y = Yof(e);
            p.setPen(std::fabs(e) < step / 2 ? axis : grid);
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            p.setPen(axis);
            p.drawText(QRectF(plot.left() - Mm(15), y - metrics.height() / 2, Mm(14), metrics.height()),
                       Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(std::fabs(e) < step / 2 ? 0 : e, 'g', 4));
        }
        p.setPen(axis);
        p.setBrush(Qt::NoBrush);
        p.drawRect(plot);
        p.drawText(QRectF(plot.left(), plot.bottom() + Mm(5), plot.width(), metrics.height()),
                   Qt::AlignHCenter, QString::fromUtf8("Расход, м³/ч"));
        p.save();
        // Translated to the frame's left edge at the plot's centre and turned a quarter turn, so
        // the title reads bottom to top, centred on the plot's height.
        p.translate(frame.left() + metrics.height() * 0.2, plot.center().y());
        p.rotate(-90);
        p.drawText(QRectF(-plot.height() / 2, 0, plot.height(), metrics.height()), Qt::AlignHCenter,
                   QString::fromUtf8("Погрешность, %"));
        p.restore();

        // The legend under the axis title.
        {
            double x = plot.left();
            const double y = plot.bottom() + Mm(11) + metrics.height() / 2;
            // Legend entries sit in one row from left to right: each one is its 7 mm mark, its
            // label, then an 8 mm gap before the next.
            auto item = [&](const std::function<void(double)>& mark, const char* text) {
                mark(x);
                const QString label = QString::fromUtf8(text);
                p.setPen(axis);
                p.drawText(QPointF(x + Mm(7), y + metrics.ascent() / 2 - Mm(0.3)), label);
                x += Mm(7) + metrics.horizontalAdvance(label) + Mm(8);
            };
            auto dot = [&](QColor color) {
                // The colour and y are copied into the mark, so it stays valid after dot()
                // returns.
                return [&p, y, color](double at) {
                    p.setPen(QPen(Qt::black, Mm(0.15)));
                    p.setBrush(color);
                    p.drawEllipse(QPointF(at + Mm(3), y), Mm(0.9), Mm(0.9));
                };
            };
            if (Report.Verification()) {
                item(dot(blue), "в допуске");
                item(dot(red), "вне допуска");
                if (unlimited)
                    item(dot(grey), "нет допуска");
                item(
                    [&](double at) {
                        p.setPen(QPen(QColor(200, 0, 0), Mm(0.35), Qt::DashLine));
                        p.drawLine(QPointF(at, y), QPointF(at + Mm(6), y));
                    },
                    "допускаемая погрешность");
            } else {
                item(dot(blue), "погрешность точки");
            }
        }

        // Clipping to the plot cuts anything that reaches past the frame, such as half of a dot on
        // its edge, before it can reach the labels.
        p.setClipRect(plot);
        // The permitted error: a dashed step at +limit and -limit over each
        // flow range.
        p.setPen(QPen(QColor(200, 0, 0), Mm(0.35), Qt::DashLine));
        // Each limit range is clamped to the visible decades; `!(to > from)` skips ranges left
        // empty or reversed by that, and NaN bounds.
        const double flowLow = std::pow(10.0, decadeLow), flowHigh = std::pow(10.0, decadeHigh);
        for (const ErrorLimitStruct& l : limits) {
            const double from = std::max(l.FlowFrom, flowLow), to = std::min(l.FlowTo, flowHigh);
            if (!(to > from))
                continue;
            for (double sign : {1.0, -1.0})
                p.drawLine(QPointF(X(from), Yof(sign * l.Limit)), QPointF(X(to), Yof(sign * l.Limit)));
        }
        p.setPen(QPen(Qt::black, Mm(0.15)));
        for (const Dot& d : dots) {
            p.setBrush(d.Color);
            p.drawEllipse(QPointF(X(d.Flow), Yof(d.Error)), Mm(0.9), Mm(0.9));
        }
        // Pairs with the save above and undoes the clip, brush, pen and font for what follows.
        p.restore();
    }

    QPdfWriter& Writer;
    // Null in the counting pass; every drawing step tests it.
    QPainter* Painter;
    const StraitReport& Report;
    int PageCount;
    int Page = 0;
    double Width = 0;
    double Bottom = 0;
    // The top of the next block, in dots from the top of the page's printable area.
    double Y = 0;
};

// Both passes call this, so page size, margins (20 mm left, 12 top, 12 right, 10 bottom) and
// resolution are the same and the page count carries over; the title also goes into the document's
// information.
void Setup(QPdfWriter& writer, const StraitReport& report)
{
    writer.setResolution(kResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(20, 12, 12, 10), QPageLayout::Millimeter));
    QString title = Q(ReportTitle(report));
    if (!report.Setup.SerialNumber.empty())
        title += QString::fromUtf8(", зав. № ") + Q(report.Setup.SerialNumber);
    writer.setTitle(title);
    writer.setCreator(QString::fromUtf8("ZT Конфигуратор " ZT_VERSION));
}

} // namespace

std::string ReportPdf(const StraitReport& report)
{
    // The command line has no application; fonts need one.
    // The arguments outlive the application, which takes its own out of them.
    int argc = 3;
    // Declared before `application` and so destroyed after it, because QGuiApplication keeps
    // references to argc and argv.
    char arg0[] = "zt-cli", arg1[] = "-platform", arg2[] = "offscreen";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    std::optional<QGuiApplication> application;
    QtMessageHandler previous = nullptr;
    // Only when no Qt application runs: a handler that passes just critical and fatal messages to
    // stderr is installed, then an offscreen application is started for this call.
    if (!QCoreApplication::instance()) {
        // Its notes about the desktop session are not the command's output.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        });
        application.emplace(argc, argv);
    }
    // Puts the previous handler back on every exit, including an exception from the layout. It is
    // declared after `application`, so this runs before the application is destroyed.
    struct Restore {
        bool Installed;
        QtMessageHandler Previous;
        ~Restore()
        {
            if (Installed)
                qInstallMessageHandler(Previous);
        }
    } restore{application.has_value(), previous};

    // The counting pass writes into this buffer only to learn the page count; its bytes are never
    // used.
    QBuffer counting;
    counting.open(QIODevice::WriteOnly);
    int pages = 0;
    {
        QPdfWriter writer(&counting);
        Setup(writer, report);
        TReportLayout layout(writer, nullptr, report, 0);
        layout.Run();
        pages = layout.Pages();
    }

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        Setup(writer, report);
        // The painter is destroyed before the writer at the end of this block, which ends painting
        // and completes the PDF in `buffer` before its bytes are read.
        QPainter painter(&writer);
        TReportLayout layout(writer, &painter, report, pages);
        layout.Run();
    }
    const QByteArray& bytes = buffer.data();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace StraitNamespace

/*
 * Works out where the parts of a printed graph page go, and how an exported graph is encoded and
 * named, without painting or writing an image itself. LayOutGraphPage stacks the header lines
 * built by the two line functions, shortens them with FitPrintedText, sets the legend at the right
 * and leaves the rest as the chart's area, in which FitChartRect can then place a chart of a given
 * shape. Text is measured by a function the caller passes, which must use the same units as the
 * page and the line height. The clock is passed in too, so equal input gives an equal layout.
 */
#include "plotting/GraphPrintLayout.h"

#include "foundation/Conversions.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// A file's name with its extension, without its folder.
QString nameWithExtension(const QString& path)
{
    const QString ext = GetExtension(path);
    return GetBaseName(path) + QLatin1Char('.') + ext;
}

} // namespace

// The raw file wins over the processed one when both are named, and only raw and calibration names
// are quoted. With both parts the line reads like "File: 'a.raw' / Cal: 'b.cal'"; it is empty when
// there is nothing to show.
QString PrintFileLine(const GraphPrintOptions& o, const GraphPrintSource& s)
{
    QString line;
    if (o.showDataFile) {
        if (!s.rawFile.isEmpty())
            line = QStringLiteral("File: '") + nameWithExtension(s.rawFile) + QLatin1Char('\'');
        else if (!s.processedFile.isEmpty())
            line = QStringLiteral("File: ") + nameWithExtension(s.processedFile);
    }
    // A processed file carries its data already calibrated: no calibration file stands behind it.
    if (o.showCalFile && s.processedFile.isEmpty() && !s.calFile.isEmpty()) {
        if (!line.isEmpty())
            line += QStringLiteral(" / ");
        line += QStringLiteral("Cal: '") + nameWithExtension(s.calFile) + QLatin1Char('\'');
    }
    return line;
}

QString PrintIdentificationLine(const GraphPrintOptions& o, const GraphPrintSource& s, const QDateTime& now)
{
    QString line;
    if (o.showInstrument) {
        // With neither file named, the type and serial are those of the live instrument.
        if (s.rawFile.isEmpty() && s.processedFile.isEmpty()) {
            line = s.liveTypeName + QLatin1Char(' ') + s.liveSerial;
        } else {
            line = s.fileTypeName;
            if (s.fileSerial != QLatin1String("unknown"))
                line += QLatin1Char(' ') + s.fileSerial;
        }
        // A missing type or serial leaves a blank at one end. With both missing the line becomes
        // empty here, which keeps the " / " from standing before the date.
        line = line.trimmed();
    }
    if (o.showDate) {
        if (!line.isEmpty())
            line += QStringLiteral(" / ");
        // English month names whatever the desktop's language: the page reads the same
        // everywhere, as the files the program writes do.
        const QLocale c = QLocale::c();
        line += c.toString(now.date(), QStringLiteral("dd MMM yyyy"));
        // The time is printed only as part of the date: with showDate off, showTime has no effect.
        if (o.showTime)
            line += QLatin1Char(' ') + c.toString(now.time(), QStringLiteral("HH:mm:ss"));
    }
    return line;
}

// Relies on a longer start never being narrower than a shorter one. When not even one character
// fits beside the ellipsis, the result is empty.
QString FitPrintedText(const QString& text, double room, const std::function<double(const QString&)>& width)
{
    if (width(text) <= room)
        return text;
    const QString ellipsis = QStringLiteral("...");
    // The longest start that fits with the ellipsis, found by halving.
    qsizetype lo = 0, hi = text.size();
    // A start of lo characters fits (or lo is 0) and none longer than hi does. With 10 characters
    // of width 1, dots included, and room for 7, mid goes 5, 2, 3, 4 and the result is 4
    // characters and the dots.
    while (lo < hi) {
        // Rounded up: with lo 3 and hi 4, rounding down would try 3 again and again and never end.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (width(text.left(mid) + ellipsis) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo > 0 ? text.left(lo) + ellipsis : QString();
}

GraphPageLayout LayOutGraphPage(const GraphPrintOptions& o, const GraphPrintSource& s, bool noLegend,
                                const QRectF& page, double lineHeight,
                                const std::function<double(const QString&)>& width, const QDateTime& now)
{
    GraphPageLayout l;
    const double h = std::max(1.0, std::round(lineHeight));
    l.lineHeight = h;
    // Header lines start two line heights down. For a height of 20 they stand at 40, 60 and 80,
    // and the chart begins at 100; a line left out moves the later ones up, and with none the
    // chart begins at the page's top.
    double y = 2 * h;
    double top = 0;  // below the last header line, from the page's top
    const auto centred = [&](const QString& text) {
        const QString fitted = FitPrintedText(text, page.width(), width);
        // Centred by the width of the shortened text, not of the original.
        l.texts.append({fitted, QPointF(page.left() + (page.width() - width(fitted)) / 2, page.top() + y)});
        y += h;
        top = y;
    };
    if (o.showTitle && !o.title.isEmpty())
        centred(o.title);
    const QString file = PrintFileLine(o, s);
    if (!file.isEmpty())
        centred(file);
    const QString ident = PrintIdentificationLine(o, s, now);
    if (!ident.isEmpty())
        centred(ident);

    double chartRight = page.right();
    if (o.showLegend && !noLegend) {
        // The labels are shortened rather than let the legend crowd out the chart.
        const double most = std::max(0.0, page.width() / 3 - 2 * h);
        double w = 0;
        for (const PrintLegendEntry& e : s.legend)
            w = std::max(w, width(e.text));
        w = std::min(w, most);
        // For a page 900 wide from 0, h 20 and a widest label of 300, w is held at 260 and the
        // legend begins at 600, where the chart then ends.
        const double legendX = std::floor(page.left() + page.width() - (2 * h + w));
        double ly = page.top() + page.height() / 5;
        for (const PrintLegendEntry& e : s.legend) {
            l.boxes.append({QRectF(legendX, ly, h, h), e.colour});
            // Fitted to w, the width all labels share. The label begins 4/3 h into the legend,
            // which leaves 2/3 h free to the right of the widest one.
            l.texts.append({FitPrintedText(e.text, w, width), QPointF(legendX + h + h / 3, ly)});
            ly += 1.5 * h;
        }
        chartRight = legendX;
    }
    l.chartArea = QRectF(QPointF(page.left(), page.top() + top), QPointF(chartRight, page.bottom()));
    return l;
}

QRectF FitChartRect(const QRectF& area, const QSizeF& chartSize, bool keepAspect)
{
    // A size of zero or less has no usable ratio, so the whole area is used.
    if (!keepAspect || chartSize.width() <= 0 || chartSize.height() <= 0 || area.isEmpty())
        return area;
    const double ratio = chartSize.width() / chartSize.height();
    double w = area.width(), h = w / ratio;
    // Full width is tried first. A 400 by 200 chart in a 300 by 100 area would be 150 high, so it
    // becomes 200 by 100, moved in by 50; it stays at the top of the area.
    if (h > area.height()) {
        h = area.height();
        w = h * ratio;
    }
    return QRectF(area.left() + (area.width() - w) / 2, area.top(), w, h);
}

GraphExportFormat GraphExportFormatFor(int index)
{
    switch (index) {
    case 0:
    case 1:
        return {GraphImageKind::Bitmap, -1, QStringLiteral("bmp")};
    case 2:
        return {GraphImageKind::Svg, -1, QStringLiteral("svg")};
    case 3:
        return {GraphImageKind::Pdf, -1, QStringLiteral("pdf")};
    case 4:
        return {GraphImageKind::Jpeg, 100, QStringLiteral("jpg")};
    case 5:
        return {GraphImageKind::Jpeg, 50, QStringLiteral("jpg")};
    case 6:
        return {GraphImageKind::Jpeg, 25, QStringLiteral("jpg")};
    default:
        // Reached by any index outside 0 to 6, which StoredGraphExportIndex may return, as it does
        // not check the range.
        return {};
    }
}

int StoredGraphExportIndex()
{
    return RoundToInt32(Val(GetSetting(QStringLiteral("App"), QStringLiteral("GraphicsExportType"), QStringLiteral("0"))));
}

void StoreGraphExportIndex(int index)
{
    SaveSetting(QStringLiteral("App"), QStringLiteral("GraphicsExportType"), NumberToInvariantTextFull(index));
}

QString GraphExportDefaultName(const QString& saveFolder, const QString& sourceName)
{
    // Without a remembered folder the dialog opens where it would anyway.
    if (saveFolder.isEmpty())
        return GetBaseName(sourceName);
    // The name carries no extension; GraphExportFormatFor gives the one that belongs to the chosen
    // format.
    return AddBackslash(saveFolder) + GetBaseName(sourceName);
}

} // namespace qm

#pragma once
// A chart drawn away from the screen, for a file, the clipboard or a printed page. It is made
// from a copy of the chart's model in a plot of its own, so the window's chart widget, its
// channel panel and its legend are never touched, and a live window goes on drawing while the
// picture is written. The plot, the copy and the image of the last picture are kept for the next,
// drawn afresh, so that an export works in memory already in use.
//
// The picture is laid out at a size in device-independent pixels (for a file the chart's size
// on the screen) and scales as a whole into whatever it is drawn on: its fonts are fixed in
// those pixels, so a printed chart keeps the proportions of the one on the screen.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

class QCPPainter;
class QCustomPlot;
class QIODevice;
class QRectF;

namespace qm {

class ChartModel;
class LiveChart;

// Narrower or lower than this (device-independent pixels) and a chart has no room for its axes.
inline constexpr int kSmallestChartPicture = 40;
// The resolution a picture is laid out for: a screen's, whatever the device it is drawn on.
inline constexpr int kChartPictureDpi = 96;

class ChartPicture {
public:
    // legend: the curves' legend is drawn whatever the chart itself shows.
    ChartPicture(const ChartModel& model, QSize size, bool legend);
    ~ChartPicture();
    ChartPicture(const ChartPicture&) = delete;
    ChartPicture& operator=(const ChartPicture&) = delete;

    QSize size() const { return size_; }
    // Too small to draw (see kSmallestChartPicture).
    bool tooSmall() const;

    // The chart as an image of size x devicePixelRatio pixels, opaque.
    QImage image(qreal devicePixelRatio) const;
    // The chart as vector drawings.
    bool writeSvg(QIODevice& device) const;
    bool writePdf(QIODevice& device) const;
    QByteArray svg() const;
    // Draws the chart scaled into `target` of a painter already on its device (a printer).
    void draw(QCPPainter& painter, const QRectF& target) const;

    // The plot the picture is drawn with (tests read its curves and legend).
    QCustomPlot& plot() const { return *plot_; }

private:
    std::unique_ptr<ChartModel> model_;
    std::unique_ptr<QCustomPlot> plot_;
    LiveChart* chart_ = nullptr;  // a child of plot_
    QSize size_;
};

} // namespace qm

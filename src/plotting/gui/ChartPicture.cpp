#include "plotting/gui/ChartPicture.h"

#include "plotting/ChartModel.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/QCustomPlotHeader.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <algorithm>

namespace qm {

namespace {

// The font as a size in pixels of the picture, so that it scales with the drawing instead of
// being sized again for the device's resolution.
QFont pixelFont(QFont f, double dpi)
{
    if (f.pixelSize() <= 0)
        f.setPixelSize(std::max(1, qRound(f.pointSizeF() * dpi / 72.0)));
    return f;
}

// The room of the last picture, kept for the next: the copy of a chart's model and an image are
// several megabytes each, and the plot's curves hold their thinned points, and memory fresh from
// the system costs a fault a page (as much as the drawing itself), where a picture made again in
// memory already in use does not. One picture's worth, taken while a picture is alive and given
// back after; pictures are widgets' work, made on the interface thread only. The room itself is
// never destroyed: the plot in it is a widget, which must not be deleted once the application is
// gone, as a static's destructor would.
struct PictureRoom {
    std::unique_ptr<ChartModel> model;
    std::unique_ptr<QCustomPlot> plot;
    LiveChart* chart = nullptr;  // a child of plot, drawing model
    QImage image;
};

PictureRoom& pictureRoom()
{
    static PictureRoom* room = new PictureRoom;
    return *room;
}

} // namespace

ChartPicture::ChartPicture(const ChartModel& model, QSize size, bool legend) : size_(size)
{
    PictureRoom& room = pictureRoom();
    const bool reused = room.plot != nullptr;
    if (reused) {
        model_ = std::move(room.model);
        plot_ = std::move(room.plot);
        chart_ = room.chart;
        room.chart = nullptr;
        *model_ = model;
    } else {
        model_ = std::make_unique<ChartModel>(model);
        plot_ = std::make_unique<QCustomPlot>();
    }
    // The copy belongs to no widget: it must not call the window's chart back.
    model_->setChangedCallback({});
    if (legend)
        model_->setLegendShown(true);
    plot_->setAttribute(Qt::WA_DontShowOnScreen);
    plot_->resize(size_.expandedTo(QSize(1, 1)));
    plot_->setViewport(QRect(QPoint(0, 0), size_.expandedTo(QSize(1, 1))));
    if (reused) {
        // Nothing of the last chart carries over: its points are thinned afresh, and its legend
        // is made again in the order of the curves.
        chart_->forgetThinning();
        plot_->legend->clearItems();
    } else {
        const double dpi = plot_->logicalDpiY();
        for (QCPAxis* a : plot_->axisRect()->axes()) {
            a->setLabelFont(pixelFont(a->labelFont(), dpi));
            a->setTickLabelFont(pixelFont(a->tickLabelFont(), dpi));
            a->setSelectedLabelFont(pixelFont(a->selectedLabelFont(), dpi));
            a->setSelectedTickLabelFont(pixelFont(a->selectedTickLabelFont(), dpi));
        }
        plot_->legend->setFont(pixelFont(plot_->legend->font(), dpi));
        plot_->legend->setSelectedFont(pixelFont(plot_->legend->selectedFont(), dpi));
        chart_ = new LiveChart(*model_, plot_.get());
    }
    // The chart widget takes the model's state when a redraw begins; the picture never redraws
    // on a screen, so it starts that step itself. The curves are thinned for the picture's own
    // size when it is laid out for drawing.
    Q_EMIT plot_->beforeReplot();
}

ChartPicture::~ChartPicture()
{
    PictureRoom& room = pictureRoom();
    if (!room.plot) {
        room.model = std::move(model_);
        room.plot = std::move(plot_);
        room.chart = chart_;
        return;
    }
    // The chart drawer goes with the plot, before the model it reads.
    plot_.reset();
}

bool ChartPicture::tooSmall() const
{
    return size_.width() < kSmallestChartPicture || size_.height() < kSmallestChartPicture;
}

QImage ChartPicture::image(qreal devicePixelRatio) const
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Painted in the kept image when no one holds it any more (an image handed out earlier and
    // still in use, on the clipboard say, is left as it is).
    QImage& kept = pictureRoom().image;
    const QSize pixels = size_ * ratio;
    if (kept.size() != pixels || kept.format() != QImage::Format_RGB32 || !kept.isDetached())
        kept = QImage(pixels, QImage::Format_RGB32);
    QImage img = kept;
    kept = QImage();
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::white);
    QCPPainter painter(&img);
    painter.setRenderHint(QPainter::TextAntialiasing);
    plot_->toPainter(&painter, size_.width(), size_.height());
    painter.end();
    kept = img;
    return img;
}

bool ChartPicture::writeSvg(QIODevice& device) const
{
    QSvgGenerator svg;
    svg.setOutputDevice(&device);
    svg.setSize(size_);
    svg.setViewBox(QRect(QPoint(0, 0), size_));
    svg.setResolution(kChartPictureDpi);
    svg.setTitle(QStringLiteral("Graph"));
    QCPPainter painter;
    if (!painter.begin(&svg))
        return false;
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNonCosmetic);
    plot_->toPainter(&painter, size_.width(), size_.height());
    return painter.end();
}

QByteArray ChartPicture::svg() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeSvg(buffer);
    return bytes;
}

bool ChartPicture::writePdf(QIODevice& device) const
{
    QPdfWriter pdf(&device);
    pdf.setResolution(kChartPictureDpi);
    pdf.setCreator(QStringLiteral("Quillmark"));
    // One page of the chart's own size, without margins: a page in the picture's pixels.
    const QSizeF points(size_.width() * 72.0 / kChartPictureDpi, size_.height() * 72.0 / kChartPictureDpi);
    pdf.setPageLayout(QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                  QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QCPPainter painter;
    if (!painter.begin(&pdf))
        return false;
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNonCosmetic);
    // The device's pixels may round to a size a little off the picture's: the picture fills it.
    painter.setWindow(QRect(QPoint(0, 0), size_));
    plot_->toPainter(&painter, size_.width(), size_.height());
    return painter.end();
}

void ChartPicture::draw(QCPPainter& painter, const QRectF& target) const
{
    if (size_.isEmpty() || target.isEmpty())
        return;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / size_.width(), target.height() / size_.height());
    painter.setClipRect(QRect(QPoint(0, 0), size_));
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNonCosmetic);
    plot_->toPainter(&painter, size_.width(), size_.height());
    painter.restore();
}

} // namespace qm

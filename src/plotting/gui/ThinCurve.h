#pragma once
// A chart curve handed thinned points (see CurveDecimation.h): every point is meant to be drawn,
// so the plottable's own per-point search for what lies off screen is skipped. Points are mapped
// with the axes' linear scale and only segments that leave a wide margin around the plot are
// cut, so that far-off points never reach the rasteriser.
//
// A dense curve (more points than its axis has pixels, drawn without edge smoothing) with a thin
// solid pen is painted as one rectangle per pixel column it passes through (ColumnSpans.h): the
// pixels stroking its line would set, at a fraction of the cost.
#include "plotting/ColumnSpans.h"
#include "plotting/gui/QCustomPlotHeader.h"

#include <QPixmap>
#include <QVector>

#include <vector>

namespace qm {

class ThinCurve : public QCPCurve {
public:
    using QCPCurve::QCPCurve;

protected:
    void draw(QCPPainter* painter) override;

private:
    bool canFillColumns(QCPPainter* painter) const;
    // Maps the points straight into u_ and w_; false when one lies beyond the wide margin.
    bool mapAll(double k0, double kLower, double ks, double v0, double vLower, double vs, const QRectF& wide,
                bool keyVertical);
    void fillColumns(QCPPainter* painter, bool keyVertical, const QRectF& clip);
    void drawMarkers(QCPPainter* painter, const QVector<QPointF>& points, const QRectF& clip);

    std::vector<double> u_, w_;
    std::vector<ColumnSpan> spans_;
    QVector<QRect> rects_;
    // The cells of the plot that hold a marker already (markers drawn this pass).
    std::vector<bool> occupied_;
    // The marker drawn once for stamping, and what it was drawn for.
    struct MarkerKey {
        int shape = -1;
        double size = 0;
        QRgb colour = 0;
        bool filled = false;
        double ratio = 0;
        bool smooth = false;
        bool operator==(const MarkerKey&) const = default;
    };
    MarkerKey markerKey_;
    QPixmap markerPicture_;
};

} // namespace qm

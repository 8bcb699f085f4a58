#pragma once
// Draws a window's chart model in a QCustomPlot and reads the mouse over it.
//
// The model holds the points; this draws them. Each series is a QCPCurve (record order kept: a
// depth profile runs down and back up in X), handed only the points its pixels can show: runs of
// points in one pixel column become their first, lowest, highest and last point, carried on as
// live points arrive, so a full chart redraws in the same time whatever it holds. A curve of more
// runs than that can draw (repeated casts, noise) is handed only the segments between consecutive
// points that paint a pixel the others do not (CoverThinner), worked out for the plot's pixels as
// the axes stand, so that it paints exactly what all its points paint. Gaps (failed values) break
// the curve.
//
// Time mode puts X along the bottom, Y on the left and Y2 on the right; with the X axis vertical
// (depth mode) X runs down the left side, Y along the bottom and Y2 along the top.
//
// A drag of the left button over the plot area draws a box and zooms the model to it (see
// ZoomChartToBox); the press has already gone out as chartMouseDown, so a window that saves the
// view there gets the view before the box back with "Previous Zoom". A click, a double-click or a
// box of a few pixels zooms nothing.
//
// Bounds the chart cannot draw as they stand (a range of no width, a minimum above its maximum,
// values beyond what the plot can scale) are drawn as a sensible span: no width is widened about
// its value, an inverted pair is drawn low to high in the axis's own direction. The model keeps
// the stored values as they are.
//
// Redraws follow the model's change notices, at most one per pass of the event loop and none
// while the model's batch flag is on. The model must outlive this object.
#include "plotting/ChartModel.h"
#include "plotting/CurveDecimation.h"

#include <QObject>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QColor;
class QCustomPlot;
class QCPAxis;
class QCPCurve;
class QLabel;
class QMouseEvent;

namespace qm {

class ThinCurve;
class CurveStack;

// A stored colour (0x00BBGGRR) as the chart draws it; a system colour left unresolved (negative)
// in grey.
QColor ChartColour(qint32 c);

class LiveChart : public QObject {
    Q_OBJECT
public:
    // Takes over `plot` (an empty QCustomPlot the window laid out) and becomes its child.
    LiveChart(ChartModel& model, QCustomPlot* plot);
    ~LiveChart() override;

    ChartModel& model() const { return model_; }
    QCustomPlot* plot() const { return plot_; }

    // Brings the plot in line with the model and redraws it now.
    void redrawNow();
    // Throws away the thinned points so that the next redraw works through every point again.
    void forgetThinning();

    // The curve of series `series` of chart group `group`; nullptr when the group holds none.
    QCPCurve* curve(int group, int series) const;
    // The points the curve was last handed (gap markers included).
    int drawnPoints(int group, int series) const;
    // The plot axis that shows a chart axis in the current orientation.
    QCPAxis* plotAxis(ChartAxisId id) const;
    // The pointer readout box over the chart's top left corner.
    QLabel* coordText() const { return coordText_; }
    // What a mouse move at pixel `pos` (relative to the plot) shows in the readout; hides it
    // outside the plotted ranges.
    void pointerAt(const QPointF& pos);

    // The most threads (this one included) that work out the pictures of dense curves at a
    // redraw; 0 (the start) is as many as the processor runs at once.
    static void setFillThreads(int threads);

    // Whether a left-button drag over the plot area zooms to the box it draws (on from the start).
    void setBoxZoom(bool on) { boxZoom_ = on; }
    // Zooms the model to the box between two pixel corners (relative to the plot), as a drag
    // does; nothing for a box narrower or lower than a few pixels. True when the view changed.
    bool zoomToBox(const QPoint& corner, const QPoint& opposite);

Q_SIGNALS:
    // Mouse buttons over the chart: button 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl,
    // 4 Alt; x and y in pixels relative to the plot.
    void chartMouseDown(int button, int shift, double x, double y);
    void chartMouseUp(int button, int shift, double x, double y);
    // The chart's properties gesture (a double-click).
    void propertiesRequested();
    // The operator dragged a box over the plot and the model now shows it: X, Y and (with series
    // in chart group 2) Y2 hold the box's ranges as set bounds and the plot mode's X range is
    // recorded. Comes after the chartMouseUp of the release.
    void boxZoomed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct CurveCache {
        CurveDecimator thinner;
        bool valid = false;
        // Thinned by the pixels its segments cover: carried on while the plot maps the points
        // as before, worked out again when the axes move.
        bool covered = false;
        CoverThinner cover;
        bool coverLine = false;     // the cover was worked out for a curve with its line shown
        CurveView view;             // the columns thinned for
        quint64 rewriteVersion = 0;
        int handed = -1;            // points of the model handed last time
        int drawn = 0;
        // Runs among this curve's own first runsUpTo points (CountRuns), for the columns of
        // runsView; carried on as points are shown.
        CurveView runsView;
        quint64 runsVersion = 0;
        int runsUpTo = -1;
        int runs = 0;
    };

    // The pixel columns of a group's X values, shared by its series.
    struct GroupColumns {
        bool valid = false;
        CurveView view;
        quint64 rewriteVersion = 0;
        int upTo = 0;
        std::vector<int> columns;
        // Runs of points in one column among the first upTo: a curve of these keys is thinned
        // into at least this many points.
        int runs = 0;
    };

    void scheduleRedraw();
    const int* columnsOf(int group, const CurveView& view, const double* keys, int n, int* runs = nullptr);
    void sync();
    void syncAxes();
    void syncCurves();
    void thinCurves();
    // A curve's cover to be carried on (or worked out afresh, for `pixels`) up to point n, then
    // handed to it.
    struct CoverWork {
        ThinCurve* curve;
        CurveCache* cache;
        const double* keys;
        const double* values;
        int n;
        int keyPixels;
        bool reset;
        CurvePixels pixels;
        bool line;
    };
    // A curve to be thinned by runs up to point n, unless its runs are too many: then by its
    // cover.
    struct RunWork {
        ThinCurve* curve = nullptr;
        CurveCache* cache = nullptr;
        const double* keys = nullptr;
        const double* values = nullptr;
        int n = 0;
        CurveView view;
        bool carryOn = false;  // the runs thinned before go on
        CurvePixels pixels;
        bool mapped = false, line = false;
        bool coverHolds = false;  // the cover worked out before holds for these pixels
        int budget = 0;
        const int* columns = nullptr;
        int runs = 0;
        bool covered = false;  // worked out by thinByRuns()
    };
    // Works out what is to be thinned, and how, of a curve that is due.
    void thin(int group, int series, ThinCurve* c, CurveCache& cache, std::vector<RunWork>& runs);
    // Thins it by runs; reads the model and writes only the curve's own cache.
    void thinByRuns(RunWork& w);
    // Hands the curve what the runs gave, or makes its cover due.
    void handRuns(RunWork& w, std::vector<CoverWork>& covers);
    // Hands the thinned points to the curve: a curve thinned by what it covers draws from the
    // cache's own, which stay where they are until it is thinned again.
    void hand(ThinCurve* c, CurveCache& cache, const std::vector<double>* keys, const std::vector<double>* values,
              bool covered, int keyPixels);
    // Runs job(0) .. job(count - 1), on as many threads as are free when worth it; this thread
    // takes its share and returns when all are done.
    static void inParallel(int count, bool worthThreads, const std::function<void(size_t)>& job);
    void fillAhead();
    int runsOf(CurveCache& cache, const CurveView& view, const int* columns, const double* values, int n);

    ChartModel& model_;
    QCustomPlot* plot_;  // our parent: it outlives us
    QLabel* coordText_ = nullptr;
    bool scheduled_ = false;
    bool boxZoom_ = true;
    bool syncing_ = false;
    std::array<std::vector<ThinCurve*>, 2> curves_;
    // The curves painted as one picture where they can be.
    std::shared_ptr<CurveStack> stack_;
    // Curves thinned by cover draw from their cache's points: a cache stays where it is while
    // curves are added and removed.
    std::array<std::deque<CurveCache>, 2> caches_;
    std::array<GroupColumns, 2> columns_;
    // The thinned points of the curve being handed over, kept for the next.
    std::vector<double> thinKeys_, thinValues_;
};

} // namespace qm

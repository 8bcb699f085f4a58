#pragma once
// A chart curve handed thinned points (see CurveDecimation.h): every point is meant to be drawn,
// so the plottable's own per-point search for what lies off screen is skipped. Points are mapped
// with the axes' linear scale and only segments that leave a wide margin around the plot are
// cut, so that far-off points never reach the rasteriser.
//
// A dense curve (more points than its axis has pixels, drawn without edge smoothing) with a thin
// solid pen is painted as rectangles down the pixel columns it passes through (ColumnSpans.h),
// each pixel once however often the line comes back to it: the pixels stroking its line would
// set, at a cost bounded by the plot's pixels rather than by the line's length. The rectangles
// are kept and painted again as they are while neither the points nor the axes have changed.
#include "plotting/ColumnSpans.h"
#include "plotting/CurveDecimation.h"
#include "plotting/gui/QCustomPlotHeader.h"

#include <QImage>
#include <QPixmap>
#include <QVector>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qm {

class ThinCurve;

// The curves of one plot painted as one picture where each paints nothing but rectangles of
// solid colour (a dense line by columns, unsmoothed markers by what they cover) and painting
// each would cost more than the picture: eight curves of noise are tens of thousands of
// rectangles each over most of the plot, and the same pixels are written into one image, each
// by the curve on top there, and put up at once. The image is kept while every curve paints
// what it painted, so a redraw with nothing changed puts it up again and paints nothing else.
class CurveStack {
public:
    // Runs job(0) .. job(count - 1), on as many threads as it likes.
    using Run = std::function<void(int count, const std::function<void(size_t)>& job)>;
    explicit CurveStack(Run run = {}) : run_(run ? std::move(run) : Run([](int count, const std::function<void(size_t)>& job) {
        for (int i = 0; i < count; ++i)
            job(size_t(i));
    })) {}

    // Paints `curve` when the stack paints it: the first curve of the stack that its layer
    // draws paints them all, where all of them paint rectangles alone; the others then paint
    // nothing. False: the curve paints itself.
    bool draw(ThinCurve* curve, QCPPainter* painter);
    // Paints the curves as one picture even where painting each costs less (it shows the same).
    void setPictureAlways(bool always) { always_ = always; }

private:
    struct Part {
        const ThinCurve* curve = nullptr;
        quint64 version = 0;
        QRgb lineColour = 0;
        bool nothing = false, line = false, markers = false;
        bool operator==(const Part&) const = default;
    };
    Run run_;
    std::vector<Part> parts_;
    QRect area_;  // of the device's pixels
    int scale_ = 0;  // device pixels to a point across
    QImage image_;
    bool valid_ = false;
    bool stacked_ = false;  // this pass paints the curves as one
    bool always_ = false;
};

class ThinCurve : public QCPCurve {
public:
    using QCPCurve::QCPCurve;

    // Says that the points were replaced: what was worked out for drawing the old ones is
    // thrown away.
    void pointsChanged() { ++generation_; }
    // Points the caller holds (a CoverThinner's), drawn from where they are instead of from the
    // curve's own list, which is not kept up to date: a dense curve on the screen is painted from its
    // cover and needs them only for its markers, so the tens of thousands a band of noise keeps
    // are not copied at every redraw. The list is filled from them only for drawing that needs
    // it (a vector output, a cover that no longer holds). The caller keeps both alive and says
    // pointsChanged() whenever they change; nullptr: the curve's own list again.
    void drawFrom(const std::vector<double>* keys, const std::vector<double>* values);
    // The pixels the points' line covers, worked out already (CoverThinner) for the plot as
    // `pixels` maps it: painted as they are while the plot maps the points so, instead of being
    // worked out again from the points. With it, which of the points drawn from (drawFrom()) are
    // the first in their marker cells. The caller keeps both alive and unchanged as it keeps the
    // points, and hands them again when it has worked them out again. nullptr: none. Followed
    // by pointsChanged().
    void setCover(const ColumnCover* cover, const std::vector<std::uint8_t>* firsts, const CurvePixels& pixels);

    // Whether the rectangles of a curve painted by columns, or of its markers alone, are to be
    // worked out afresh for the axes as laid out now.
    bool fillsAhead() const;
    // Whether its line is drawn at all (a style with markers alone draws none).
    bool lineShown() const;
    // How its points lie on the plot as the axes stand now, in pixels `ratio` times the plot's
    // own (CoverThinner); false while there is nothing to map.
    bool curvePixels(CurvePixels& px, double ratio) const;
    // About how many pixel columns its line crosses, which is what working them out costs,
    // counted until they are `enough` (then perhaps more than that, never fewer).
    double columnsCrossed(double enough) const;
    // Makes the picture its markers are stamped from on a screen of this scale, unless it has
    // it: on this (the GUI) thread, so that fillAhead() can work out what they cover with it.
    void prepareMarker(double ratio);
    // Paints as part of `stack` (none: on its own).
    void setStack(std::shared_ptr<CurveStack> stack) { stack_ = std::move(stack); }
    // Works out what it paints with this painter, as the rectangles of solid colour that are all
    // it paints; false where it paints anything else (a smoothed or wide line, markers of more
    // than one colour or smoothed, a vector painter).
    bool paintsAsRects(QCPPainter* painter);
    // Writes those rectangles that lie in `room` (in the painter's points) into a picture of
    // 32-bit pixels, `bytesPerLine` apart, whose pixel (0, 0) at `bits` is the painter's point
    // `origin`, as the painter paints them, under what is written already: `written` holds a bit
    // for each pixel of the room (row by row, each row whole words, bit k of word j for
    // the pixel 64 j + k from its left), set for those written, and this sets those it covers.
    // Reads nothing but the curve. Their version changes whenever they may have.
    void writeRects(uchar* bits, qsizetype bytesPerLine, QPoint origin, const QRect& room,
                    std::uint64_t* written) const;
    quint64 rectsVersion() const { return rectsVersion_; }
    // What painting them on its own costs, as paintsAsRects() last found: in pixels filled, with
    // each rectangle or marker drawn counted as the pixels its drawing costs beside them.
    double ownPaintCost() const;
    // Whether it paints nothing at all, as paintsAsRects() last found.
    bool paintsNothing() const { return stackedWay_ == Way::Nothing; }
    const CurveStack* stack() const { return stack_.get(); }
    std::shared_ptr<CurveStack> sharedStack() const { return stack_; }
    QRect plotClip() const { return clipRect(); }

    // Works them out now, ahead of drawing, so that drawing only paints them; true when it did.
    // Reads only this curve, its axes and its plot, and writes only this curve: curves can be
    // worked out on threads of their own while the plot stands still.
    bool fillAhead();

protected:
    void draw(QCPPainter* painter) override;

private:
    // How the axes map the points onto the plot, as they stand.
    struct Mapping {
        double k0 = 0, kLower = 0, ks = 0, v0 = 0, vLower = 0, vs = 0;
        bool keyVertical = false;
        QRectF clip, wide;
    };
    bool mapping(Mapping& m) const;
    int pointCount() const;
    // Fills the curve's own list from the points drawn from, when it does not hold them yet.
    void fillList();
    bool axesMapping(Mapping& m) const;
    // Works out rects_ (and u_, w_ where the thinning's cover or firsts do not serve) for the
    // mapping unless they are for it already.
    void fill(const Mapping& m);
    bool canFillColumns(QCPPainter* painter, const Mapping& m) const;
    // Whether the line's segments as the axes map them, laid end to end, are longer than an
    // eighth of the plot's pixels (a band of noise): at 200% it is painted by the columns of 100%.
    bool longLine(const Mapping& m) const;
    // How many device pixels the painter puts a unit on, on a screen, where a picture drawn at
    // a point lands on the whole device pixel nearest its corner: 1 or 2 (100% and 200%, on
    // whole device pixels); 0 elsewhere (a picture resampled at 150%, a vector painter).
    int stampScale(QCPPainter* painter) const;
    // Maps the points straight into u_ and w_; false when one lies beyond the wide margin.
    bool mapAll(double k0, double kLower, double ks, double v0, double vLower, double vs, const QRectF& wide,
                bool keyVertical);
    bool mapAll(const double* keys, const double* values, int n, double k0, double kLower, double ks, double v0,
                double vLower, double vs, const QRectF& wide, bool keyVertical);
    // Maps the points into u_ and w_ as cutLine cuts them.
    void mapCut(double k0, double kLower, double ks, double v0, double vLower, double vs, const QRectF& wide,
                bool keyVertical);
    // The line through the points in plot pixels, segments cut at `wide`, breaks as NaN points.
    void cutLine(double k0, double kLower, double ks, double v0, double vLower, double vs, const QRectF& wide,
                 bool keyVertical, QVector<QPointF>& line) const;
    // Works out rects_ from u_ and w_.
    void fillColumns(bool keyVertical, const QRectF& clip);
    void paintRects(QCPPainter* painter);
    // How draw() paints with this painter: the line by columns (markers by drawMarkers on what
    // was mapped), unsmoothed markers alone by what they cover, or point by point.
    enum class Way { Nothing, Columns, MarkersAlone, Points };
    Way way(QCPPainter* painter, Mapping& m) const;
    // Whether drawMarkers() paints the markers as their cover's rectangles, worked out now.
    bool markersAsRects(QCPPainter* painter, const QRectF& clip);
    // Whether this painter puts the marker picture on whole pixels in its one colour, so that
    // the markers paint exactly what they cover together.
    bool stampsCover(QCPPainter* painter) const;
    // Works out what the markers at these points cover (markerCover), unless it is worked out
    // already for the picture they are drawn with.
    void coverMarkers(const double* xs, const double* ys, size_t stride, size_t n, const QRectF& clip);
    std::shared_ptr<CurveStack> stack_;
    quint64 rectsVersion_ = 0;
    void newRectsVersion();
    Way stackedWay_ = Way::Nothing;  // as paintsAsRects() last found
    int stackedScale_ = 1;  // device pixels to a point across, likewise
    // Draws the markers of the points (xs[i * stride], ys[i * stride]) for i < n, in plot pixels.
    // `mapped`: they are u_ and w_ of a curve painted by columns, whose markers are painted as
    // what they cover (worked out by fill() where it can).
    void drawMarkers(QCPPainter* painter, const double* xs, const double* ys, size_t stride, size_t n,
                     const QRectF& clip, bool mapped);
    // What the markers of those points cover (markerBits_), drawn with the picture
    // markerShape() took; false where its rectangles would be more than the markers.
    bool markerCover(const double* xs, const double* ys, size_t stride, size_t n, const QRectF& clip);
    // Calls stamp for the point of each marker drawn, of the points (xs[i * stride],
    // ys[i * stride]) for i < n: the first point in each marker cell of clip's marked area.
    // `mapped`: they are those mapped into u_ and w_ (the screen's x and y of them), whose firsts
    // the thinning found already where it did so for the plot as it maps them now.
    template <typename Stamp>
    void forEachMarker(const double* xs, const double* ys, size_t stride, size_t n, const QRectF& clip, bool mapped,
                       std::vector<bool>& occupied, Stamp stamp) const;

    // The places of the points, written whole at each mapping: grown without being cleared
    // first (for a first drawing that is as many bytes again, in fresh memory).
    template <class T>
    struct Unset : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = Unset<U>;
        };
        template <class U, class... A>
        void construct(U* p, A&&... a)
        {
            if constexpr (sizeof...(A) == 0)
                ::new (static_cast<void*>(p)) U;
            else
                ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
        }
    };
    std::vector<double, Unset<double>> u_, w_;
    const std::vector<double>* keysFrom_ = nullptr;
    const std::vector<double>* valuesFrom_ = nullptr;
    quint64 listGeneration_ = 0;  // the points the list was last filled from
    // Whether the plot maps the points now as it did for the thinning whose cover and firsts
    // it holds (at 100%, whatever the screen's scale).
    bool mapsAsThinned() const;
    // What the thinning worked out, kept with it until it thins again (which hands them over
    // again).
    const ColumnCover* cover_ = nullptr;
    const std::vector<std::uint8_t>* firsts_ = nullptr;
    // u_ and w_ for the mapping fill() last worked for (fillMapping_), made when first needed.
    bool mapped_ = false;
    Mapping fillMapping_;
    void mapPoints();
    // Whether the markers are those of the firsts the thinning found, for the plot as it maps
    // them now: placed from the points, without u_ and w_.
    bool firstsGiven(const QRectF& clip) const;
    // Maps the points unless the markers are drawn from the firsts given.
    void mapForMarkers(const QRectF& clip);
    CurvePixels coverPixels_;
    QVector<QRect> rects_;
    // The same in device pixels, for a painter of `rectsFineScale_` of them to a point, as they
    // were when the rectangles' version was `rectsFineVersion_`.
    QVector<QRect> rectsFine_;
    quint64 rectsFineVersion_ = 0;
    int rectsFineScale_ = 0;
    // What rects_ were worked out for: the points and the axes' mapping onto the plot.
    struct FillKey {
        quint64 generation = 0;
        int points = -1;
        double k0 = 0, kLower = 0, ks = 0, v0 = 0, vLower = 0, vs = 0;
        bool keyVertical = false;
        QRectF clip;
        bool line = false;
        bool operator==(const FillKey&) const = default;
    };
    FillKey fillKeyOf(const Mapping& m) const;
    // What longLine() found, and for which points and mapping.
    mutable FillKey longKey_;
    mutable bool longKnown_ = false, long_ = false;
    quint64 generation_ = 0;
    FillKey fillKey_;
    bool fillValid_ = false;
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
    MarkerKey markerKeyFor(double ratio, bool smooth) const;
    MarkerKey markerKey_;
    QPixmap markerPicture_;
    int markerSide_ = 0;
    double markerCentre_ = 0;
    // What the markers cover, worked out by fill() (markerBits_), the picture they were for,
    // and whether painting it as rectangles costs less than stamping each marker. The
    // rectangles themselves are made when they are painted so (markerRects()): painted as part
    // of one picture, they are written from the bits.
    RowCover markerBits_;
    MarkerKey markerRectsKey_;
    bool markerRectsValid_ = false;
    bool markerRectsFewer_ = false;
    qsizetype markerStamps_ = 0;  // markers stamped into markerBits_
    long long markerSpans_ = 0, markerPixels_ = 0;  // stretches across they cover, and the pixels stamped
    const QVector<QRect>& markerRects();
    QVector<QRect> markerRects_;
    bool markerRectsMade_ = false;
    // Whether the picture is of one opaque colour on clear, and its pixels down its columns.
    void markerShape(const QPixmap& picture);
    bool markerFlat_ = false;
    QRgb markerColour_ = 0;
    std::vector<ColumnSpan> markerRuns_;
    std::vector<std::uint64_t> markerMasks_;  // the same a word a row, where they fit one
    QPoint markerMaskAt_;  // where in the picture the first mask's first column is
};

} // namespace qm

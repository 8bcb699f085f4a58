// The visibility feature of a Merlin's window: the "Vizor Settings" dialog as a new user first
// sees it, and a data window showing a Merlin cast in the visibility view (distances against
// depth, the attenuation and absorption on the right-hand axis, the settings button in the row).
// The window's shot writes its cast into a folder of its own and puts the windows, the window's
// link and the visibility options back as they were when it goes.
#include "Screenshots.h"

#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileFormats.h"
#include "foundation/CommonSettings.h"
#include "link/WindowLink.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"
#include "windows/gui/VizorParamsForm.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <cmath>
#include <string>

namespace {

qmshots::Register settings("vizor-settings", []() -> QWidget* {
    qm::VizorPrefs = qm::DefaultVizorPrefs();
    return new qm::VizorParamsForm;
});

// Lives as long as the window on show.
class ViewShotState : public QObject {
public:
    explicit ViewShotState(QObject* parent) : QObject(parent), wasEnabled_(qm::VizorEnabled) {}
    ~ViewShotState() override
    {
        qm::windowManager().discardAll();
        qm::windowManager().makeView = {};
        qm::ResetLink(0);
        qm::VizorEnabled = wasEnabled_;
    }
    QString folder() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    bool wasEnabled_;
};

// A Merlin cast of 600 records down to 60 m: clear water over a turbid layer at 20-30 m.
QString writeCast(const QString& folder)
{
    qm::CalibrationDataClass cal;
    cal.DeviceType = qm::TypeMerlin;
    cal.SerialNum = QStringLiteral("MRL-0311");
    cal.setName(0, QStringLiteral("bb(470)"));
    cal.setName(1, QStringLiteral("a(660)"));
    cal.setName(2, QStringLiteral("c(660)"));
    std::string out;
    qm::WriteDatHeader(out, cal, QStringLiteral("cast 12.raw"), QDateTime(QDate(2024, 3, 5), QTime(9, 7)));
    for (int p = 0; p < 600; ++p) {
        const double depth = 60.0 * p / 599.0;
        const double layer = std::exp(-std::pow((depth - 25.0) / 4.0, 2));
        const double wiggle = 0.03 * std::sin(p * 0.37) + 0.02 * std::sin(p * 1.3);
        qm::CalibratedSample s{};
        s.SampleTime = 45356.4 + p / 86400.0 * 2;
        s.Depth = float(depth);
        for (int c = 0; c < qm::kSampleChannels; ++c) {
            s.bb[size_t(c)] = 0.0035 + 0.006 * layer + 0.0003 * wiggle;
            s.bbUncorr[size_t(c)] = 0.0031 + 0.005 * layer + 0.0003 * wiggle;
            s.ChannelValid[size_t(c)] = -1;
        }
        s.K = float(0.35 + 0.012 * depth + 1.4 * layer + wiggle);
        s.aCorrected = float(0.08 + 0.004 * depth + 0.45 * layer + 0.3 * wiggle);
        qm::WriteDatRecord(out, s, qm::TypeMerlin);
    }
    const QString path = folder + QStringLiteral("/cast 12.dat");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(out.data(), qint64(out.size()));
    return path;
}

qmshots::Register view("vizor-view", []() -> QWidget* {
    qm::InstallDataWindows(qm::windowManager());
    qm::ResetLink(0);
    qm::VizorPrefs = qm::DefaultVizorPrefs();
    const int slot = qm::windowManager().AllocateWindow();
    if (slot < 0)
        return nullptr;
    qm::windowManager().showWindow(slot);
    auto* w = dynamic_cast<qm::DataWindow*>(&qm::windowManager().window(slot)->view());
    if (!w)
        return nullptr;
    auto* state = new ViewShotState(w);
    qm::VizorEnabled = true;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    w->resize(screen.width() * 8 / 10, screen.height() * 8 / 10);
    w->openChannelView();
    qm::DataWindowController& c = *w->controller();
    c.loadFileHere(writeCast(state->folder()), QString());
    // The colours a Merlin's channels take from its calibration's wavelengths (a processed file
    // names its channels but brings no wavelengths): 470 nm blue, 660 nm red and dark red.
    const qint32 colours[] = {0x00FFA000, 0x000000FF, 0x000000AA};
    for (int row = 0; row < 3; ++row)
        c.channelColourChosen(row, colours[row]);
    for (QAction* a : w->findChildren<QAction*>(QStringLiteral("Vizor_menu")))
        a->trigger();
    return w;
});

} // namespace

// The graph properties of a data window showing a Brillon-6 cast, on each of its three tabs:
// the grid and colours, the data markers with each row named by its channel, and the scales.
// The shot writes its cast into a folder of its own and puts the windows and the window's link
// back as they were when the dialog goes.
#include "Screenshots.h"

#include "calibration/CalibrationData.h"
#include "datafiles/DataFileFormats.h"
#include "link/WindowLink.h"
#include "plotting/gui/GraphPropertiesForm.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cmath>
#include <string>

namespace {

// Lives as long as the dialog on show; the data window goes with it.
class PropertiesShotState : public QObject {
public:
    explicit PropertiesShotState(QObject* parent) : QObject(parent) {}
    ~PropertiesShotState() override
    {
        qm::windowManager().discardAll();
        qm::windowManager().makeView = {};
        qm::ResetLink(0);
    }
    QString folder() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
};

// A Brillon-6 cast of 300 records down to 60 m with a turbid layer at 20-30 m.
QString writeCast(const QString& folder)
{
    qm::CalibrationDataClass cal;
    cal.DeviceType = qm::TypeBrillon6;
    cal.SerialNum = QStringLiteral("BR6-0427");
    const char* names[] = {"bb412", "bb440", "bb488", "bb510", "bb532", "bb595", "fl470", "fl532"};
    for (int c = 0; c < 8; ++c)
        cal.setName(c, QString::fromLatin1(names[c]));
    std::string out;
    qm::WriteDatHeader(out, cal, QStringLiteral("cast 3.raw"), QDateTime(QDate(2024, 3, 5), QTime(9, 7)));
    for (int p = 0; p < 300; ++p) {
        const double depth = 60.0 * p / 299.0;
        const double layer = std::exp(-std::pow((depth - 25.0) / 4.0, 2));
        qm::CalibratedSample s{};
        s.SampleTime = 45356.4 + p / 86400.0 * 2;
        s.Depth = float(depth);
        for (int c = 0; c < qm::kSampleChannels; ++c) {
            s.bb[size_t(c)] = 0.002 + 0.0005 * c + 0.004 * layer;
            s.bbUncorr[size_t(c)] = s.bb[size_t(c)];
            s.ChannelValid[size_t(c)] = -1;
        }
        qm::WriteDatRecord(out, s, qm::TypeBrillon6);
    }
    const QString path = folder + QStringLiteral("/cast 3.dat");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(out.data(), qint64(out.size()));
    return path;
}

QWidget* properties(int tab)
{
    qm::InstallDataWindows(qm::windowManager());
    qm::ResetLink(0);
    const int slot = qm::windowManager().AllocateWindow();
    if (slot < 0)
        return nullptr;
    qm::windowManager().showWindow(slot);
    auto* w = dynamic_cast<qm::DataWindow*>(&qm::windowManager().window(slot)->view());
    if (!w)
        return nullptr;
    // The state goes with the dialog; the data window it made stays until then.
    auto* state = new PropertiesShotState(nullptr);
    qm::DataWindowController& c = *w->controller();
    c.loadFileHere(writeCast(state->folder()), QString());
    auto* d = new qm::GraphPropertiesForm(c.FormIndex, &c, c.chart(), true, nullptr);
    state->setParent(d);
    d->setModal(false);
    d->SSTab->setCurrentIndex(tab);
    return d;
}

qmshots::Register grid("graph-properties-grid", [] { return properties(0); });
qmshots::Register markers("graph-properties-markers", [] { return properties(1); });
qmshots::Register scales("graph-properties-scales", [] { return properties(2); });

} // namespace

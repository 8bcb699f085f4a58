// The workbench's " Mu " tab through a whole Mu run on a data window connected to a simulated
// Brillon-6 whose optics face the calibration target: during the peak seek (the target sweeping
// away), half-way through the stepped run, after Finish, and the data window's mu curves against
// distance. One run serves the four pictures; each shot shows what was taken of it.
#include "Screenshots.h"
#include "SimulatedInstrument.h"

#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "calworkbench/analysis/MuMath.h"
#include "calworkbench/procedures/MuProcedure.h"
#include "calworkbench/analysis/MuRunFile.h"
#include "datafiles/DataFileFormats.h"
#include "calworkbench/gui/CalMasterForm.h"
#include "calworkbench/gui/MuTab.h"
#include "foundation/Conversions.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "link/Connect.h"
#include "link/WindowLink.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMap>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The pictures of the one run, by shot name.
QMap<QString, QPixmap>& pictures()
{
    static QMap<QString, QPixmap> p;
    return p;
}

// A Brillon-6 decimal record: channel c's signal over an offset of 100, a reference of 2000
// over 50, gain code 2 and 20 degrees.
std::string brillonRecord(const std::array<int, 8>& signal)
{
    std::string r = "1000";
    for (int c = 0; c < 8; ++c)
        r += "," + std::to_string(signal[static_cast<size_t>(c)] + 100) + ",100,2000,50";
    for (int k = 0; k < 8; ++k)
        r += ",0";
    for (int c = 0; c < 8; ++c)
        r += ",2";
    return r + ",150,0,120,121,0";
}

// A Mu run stopped after 30 steps, too few for any channel's baseline, saved as a ".rmu" file of
// the window's instrument.
QString writeShortRun(const QString& folder, const qm::CalibrationDataClass& cal)
{
    qm::RawHeaderInfo info;
    info.fileKind = QStringLiteral("rmu");
    info.instType = static_cast<qm::InstrumentType>(cal.DeviceType);
    info.serial = cal.SerialNum;
    info.config = cal.ConfigNum;
    std::string text;
    qm::WriteRawHeader(text, info, QDateTime::currentDateTimeUtc());
    for (int i = 0; i < 30; ++i) {
        const float d = 0.5f + 0.127f * static_cast<float>(i);
        std::array<int, 8> signal{};
        for (int c = 0; c < 6; ++c)
            signal[static_cast<size_t>(c)] =
                static_cast<int>(2000.0 * (1 + 0.15 * c) * d * d * std::exp(-d / 1.1) + 40);
        text += qm::MuStepLine(d, brillonRecord(signal)) + "\r\n";
    }
    const QString path = folder + QStringLiteral("/short-run.rmu");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
}

void takeRun()
{
    qm::SerialPortFactory& previous = qm::serialPortFactory();
    qm::setSerialPortFactory(nullptr); // the simulator is a pseudo-terminal
    qm::InstallCalibrationFileAccess();
    qm::InstallDataWindows(qm::windowManager());
    qm::ResetLink(0);
    const int slot = qm::windowManager().AllocateWindow();
    if (slot < 0)
        return;
    qm::windowManager().showWindow(slot);
    auto* w = dynamic_cast<qm::DataWindow*>(&qm::windowManager().window(slot)->view());
    if (!w)
        return;
    auto* instrument = new qmshots::SimulatedInstrument(nullptr, previous);
    qmsim::InstrumentSimulator& sim = instrument->sim();
    qm::SaveSetting(QStringLiteral("Ports"), QStringLiteral("7"), QString::fromStdString(sim.slavePath()));
    qm::SaveSetting(QStringLiteral("BR6-0427"), QStringLiteral("RemindDate"), QStringLiteral("2099-01-01T00:00:00"));
    qm::SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), instrument->recordingFolder());
    qm::SigmaParams = qm::DefaultSigmaParams(qm::GetAppFolder() + QStringLiteral("aStar.csv"));
    qm::BbPrefs = qm::DefaultBbPrefs();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    w->resize(screen.width() * 7 / 10, screen.height() * 6 / 10);
    if (!qmshots::SimulatedInstrument::connect(slot)) {
        std::fprintf(stderr, "workbench-mu: the simulated instrument did not connect\n");
        delete instrument;
        return;
    }
    // The operator's answers: Finish's question is answered "Discard".
    qm::ScriptedInteraction ui;
    qm::Interaction* before = &qm::interaction();
    qm::setInteraction(&ui);

    auto* form = new qm::CalMasterForm(w);
    if (form->loadOn(slot)) {
        form->SSTab->setCurrentIndex(form->procedureTabIndex(qm::WorkbenchTab::Mu));
        auto* tab = static_cast<qm::MuTab*>(form->findChild<QWidget*>(QStringLiteral("MuTab")));
        qm::MuProcedure& mu = *tab->procedure();
        qm::pauseFor(1500);

        // The seek, pictured half-way as the target passes the peak.
        sim.setTargetDistance(1.0);
        sim.moveTarget(0.25);
        tab->MuStartGainsButton->click();
        QTimer::singleShot(3400, form, [form] { pictures()[QStringLiteral("workbench-mu-seek")] = form->grab(); });
        tab->MuFindGainsButton->click();
        sim.moveTarget(0);
        for (int ch = 0; ch < mu.rowCount(); ++ch) {
            mu.cellEdited(ch, qm::MuColRho, qm::NumberToText(sim.targetRho(ch)));
            mu.cellEditFinished(ch, qm::MuColRho);
        }

        // The run, 1.27 mm a step from the sensor face.
        qm::pauseFor(1500);
        sim.setTargetDistance(0);
        tab->MuStartMuButton->click();
        qm::DataWindowController& c = *qm::windowManager().window(slot);
        const QString complete = qm::MuCompleteMessage(QStringLiteral("Finish"));
        for (int step = 1; step < 300 && mu.message() != complete; ++step) {
            sim.setTargetDistance(c.CalRange);
            tab->MuStepButton->click();
            if (step == 60)
                pictures()[QStringLiteral("workbench-mu-run")] = form->grab();
        }
        qm::pauseFor(500);
        pictures()[QStringLiteral("workbench-mu-curves")] = w->grab();
        ui.queueAnswer(0); // Discard
        tab->MuFinishButton->click();
        qm::pauseFor(300);
        pictures()[QStringLiteral("workbench-mu-finished")] = form->grab();

        // A run too short for a Mu, loaded from its file: every channel says why it has none.
        ui.queueFile(writeShortRun(instrument->recordingFolder(), form->workbench().WindowCal()));
        tab->MuLoadButton->click();
        qm::pauseFor(500);
        pictures()[QStringLiteral("workbench-mu-too-few-points")] = form->grab();
        form->workbench().RevisedCalSaved = true;
        form->close();
    }
    qm::setInteraction(before);
    delete instrument; // the windows, the link and the ports give way
}

QWidget* picture(const char* name)
{
    if (pictures().isEmpty())
        takeRun();
    const QPixmap p = pictures().value(QString::fromLatin1(name));
    if (p.isNull())
        return nullptr;
    auto* label = new QLabel;
    label->setPixmap(p);
    label->setContentsMargins(0, 0, 0, 0);
    label->setFixedSize(p.deviceIndependentSize().toSize());
    return label;
}

qmshots::Register seek("workbench-mu-seek", [] { return picture("workbench-mu-seek"); });
qmshots::Register run("workbench-mu-run", [] { return picture("workbench-mu-run"); });
qmshots::Register finished("workbench-mu-finished", [] { return picture("workbench-mu-finished"); });
qmshots::Register curves("workbench-mu-curves", [] { return picture("workbench-mu-curves"); });
qmshots::Register tooFew("workbench-mu-too-few-points", [] { return picture("workbench-mu-too-few-points"); });

} // namespace

// The workbench's " Gains " tab on a connected Brillon-6 during a gain run: the operator told to
// move the target with the channels' colours, the stop sign with OK offered, and the completed
// run with its ratios. The run is played against a simulated bench (a target the operator moves)
// on a clock that moves only when the run waits; a mid-run picture is taken at the moment the
// tab shows that state.
#include "../../tests/calworkbench/procedures/GainRunFakes.h"
#include "Screenshots.h"

#include "calibration/CalibrationFile.h"
#include "calworkbench/gui/GainTab.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

constexpr int kSlot = 5;

// Everything a played run needs, kept as long as its window.
struct Bench {
    qm::ScriptedInteraction ui;
    qm::FakeWaitClock clock;
    qm::gainrun::PlayedInstrument inst;
    qm::test::FakeOwnerWindow wbHost;
    qm::CalWorkbench wb{wbHost};
    qm::gainrun::RunRig host{clock, inst};
    ~Bench()
    {
        wb.ProcessInProgress = qm::CalProcess::None;
        wb.RevisedCalSaved = true;
        wb.unload();
        qm::ResetLink(kSlot);
    }
};

// Plays a run from near the sensor; `stopAt` says when the picture is taken (never: the run
// completes and the tab itself is the picture).
QWidget* playedRun(const std::function<bool(qm::GainTab&)>& stopAt)
{
    qm::ResetLink(kSlot);
    qm::WindowRecord& rec = qm::WindowRecords(kSlot);
    rec.Cal = std::make_unique<qm::CalibrationDataClass>();
    qm::LoadFromFile(*rec.Cal, QStringLiteral(QM_SOURCE_DIR "/tests/link/data/sim-brillon6.cal"));
    rec.InstType = rec.Cal->DeviceType;
    rec.CalLoaded = 1;
    rec.Connected = 1;

    auto bench = std::make_shared<Bench>();
    if (!bench->wb.load(kSlot))
        return nullptr;
    bench->ui.defaultAnswer = 1; // "Near", and "Save" at the end
    bench->ui.install();
    qm::setWaitClock(&bench->clock);

    auto* tab = new qm::GainTab(bench->wb, &bench->host.window);
    bench->host.attach(tab->procedure());
    tab->setWindowTitle(QStringLiteral("Brillon-6 Calibration -  Gains "));
    tab->resize(640, 360);
    tab->show();
    QPixmap picture;
    tab->afterRefresh = [tab, bench, &stopAt, &picture] {
        qm::gainrun::PlayedInstrument& inst = bench->inst;
        if (tab->procedure().phase() == qm::GainPhase::Positioning) {
            const QString m = tab->GainMessage->text();
            if (m == QLatin1String("Move target away from sensor."))
                inst.distance += 0.003;
            else if (m == QLatin1String("Move target toward sensor."))
                inst.distance -= 0.003;
        }
        if (picture.isNull() && stopAt && stopAt(*tab)) {
            picture = tab->grab();
            bench->host.exchange.requestStop();
            return;
        }
        if (tab->GainOKButton->isEnabled())
            tab->procedure().okClicked();
    };
    tab->procedure().start();
    tab->afterRefresh = nullptr;
    qm::setWaitClock(nullptr);
    qm::setInteraction(nullptr);

    if (!stopAt) {
        QObject::connect(tab, &QObject::destroyed, [bench] {});
        return tab;
    }
    delete tab;
    // The picture as the tab showed it at that moment.
    auto* shown = new QLabel;
    shown->setWindowTitle(QStringLiteral("Brillon-6 Calibration -  Gains "));
    shown->setPixmap(picture);
    shown->setFixedSize(picture.deviceIndependentSize().toSize());
    return shown;
}

bool channelColoured(qm::GainTab& tab)
{
    int coloured = 0;
    for (int r = 1; r <= tab.procedure().rows(); ++r)
        coloured += tab.procedure().cell(r, qm::kGainSignalColumn).colour != qm::GainCellColour::White ? 1 : 0;
    return coloured >= 2;
}

qmshots::Register moving("workbench-gains-move", [] {
    return playedRun([](qm::GainTab& tab) {
        // The second cycle: a ratio is in, the operator is told to move, channels are coloured.
        return tab.procedure().phase() == qm::GainPhase::Positioning && !tab.procedure().cell(1, 6).text.isEmpty()
               && tab.procedure().picture() == qm::ArrowDownPicture && channelColoured(tab);
    });
});

qmshots::Register ok("workbench-gains-ok", [] {
    return playedRun([](qm::GainTab& tab) {
        return tab.procedure().phase() == qm::GainPhase::Positioning && tab.procedure().okEnabled()
               && !tab.procedure().cell(1, 6).text.isEmpty();
    });
});

qmshots::Register collecting("workbench-gains-collecting", [] {
    return playedRun([](qm::GainTab& tab) {
        return tab.procedure().phase() == qm::GainPhase::CollectingLow && tab.procedure().stats().count() == 12;
    });
});

qmshots::Register completed("workbench-gains-completed", [] { return playedRun({}); });

} // namespace

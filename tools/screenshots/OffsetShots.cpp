// The calibration workbench's " Dark Offsets " tab on a connected Brillon-6 whose channels 1 and
// 3 excite the fluorescence receivers: a run in the middle of gain 3 (the window as it looked
// then) and a completed run. The instrument is a covered one played in-process, on a clock that
// moves only while the run waits, so that a run of minutes takes a moment.
#include "../../tests/support/FakeOwnerWindow.h"
#include "Screenshots.h"

#include "calibration/CalibrationFile.h"
#include "calworkbench/procedures/OffsetProcedure.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "calworkbench/gui/CalMasterForm.h"
#include "calworkbench/gui/OffsetTab.h"
#include "foundation/Interaction.h"
#include "foundation/StringQueue.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <memory>

namespace {

constexpr int kSlot = 5;

const char* kBrillon6 = R"([General]
DeviceType=Brillon-6
Serial=BR6-1234
Config=T0
CalTime=1765540800
[Channel 1]
Name=bb412
Lambda=412
[Channel 2]
Name=bb532
Lambda=532
ChEx=1
ChRep=8
FlOffset1=21
FlOffset2=22
FlOffset3=24
FlOffset4=27
FlOffset5=31
[Channel 3]
Name=bb488
Lambda=488
[Channel 4]
Name=bb650
Lambda=650
ChEx=3
ChRep=7
FlOffset1=18
FlOffset2=19
FlOffset3=20
FlOffset4=22
FlOffset5=25
[Channel 5]
Name=bb700
Lambda=700
[Channel 6]
Name=bb880
Lambda=880
[Channel 7]
Name=FlChl
Lambda=695
ChEx=4
[Channel 8]
Name=FlCDOM
Lambda=460
ChEx=2
[End]
)";

// A covered Brillon-6 on a scripted line: each channel reads its dark level at the gain it was
// set to, give or take a count or two, and the exciting channels rise with the excitation on.
class CoveredBrillon : public qm::WorkbenchLine {
public:
    explicit CoveredBrillon(qm::FakeWaitClock& clock) : clock_(clock)
    {
        queue_.SetMaxSize(10);
        clock_.onYield = [this](qint64 now) {
            if (!pending_.isEmpty() && now >= dueAt_) {
                queue_.Add(pending_);
                pending_.clear();
            }
        };
        // The owner window: the excitation follows what is queued, the mode sequence takes its
        // seconds on the shot's clock, and the run records into no file.
        window.onEvent = [this](const QString& text) {
            if (text == QLatin1String("fl,1\r"))
                flOn_ = true;
            else if (text == QLatin1String("fl,0\r"))
                flOn_ = false;
        };
        window.onModeSequence = [this](bool, int count) { clock_.advance(3000 * count); };
        window.noFiles = true;
    }
    bool send(qm::InstCommand cmd, const QString& arg) override
    {
        if (cmd == qm::InstCommand::SetGain)
            gain_ = arg.toInt();
        if (cmd != qm::InstCommand::GetRawSample)
            return true;
        ++requests_;
        if (onRequest)
            onRequest(gain_, requests_);
        pending_ = record();
        dueAt_ = clock_.nowMs() + 450;
        return true;
    }
    qm::StringQueue& replies() override { return queue_; }

    std::function<void(int gain, int request)> onRequest;
    qm::test::FakeOwnerWindow window;

private:
    QString record()
    {
        // A spread of a few counts, the same for every run.
        static const int kNoise[] = {2, -1, 0, 3, -2, 1, -3, 0, 1, -1, 2, -2};
        QStringList f{QStringLiteral("1000")};
        for (int c = 0; c < 8; ++c) {
            const int noise = kNoise[(requests_ * 7 + c * 5) % 12] * (c == 1 ? 8 : 1);
            int sig = 40 + 47 + 9 * c + 6 * gain_ * gain_ + noise;
            if (flOn_ && (c == 0 || c == 2))
                sig += 24 + 6 * gain_;
            f << QString::number(sig) << QStringLiteral("40") << QStringLiteral("2000") << QStringLiteral("50");
        }
        for (int k = 0; k < 8; ++k)
            f << QStringLiteral("0");
        for (int c = 0; c < 8; ++c)
            f << QString::number(gain_);
        f << QStringLiteral("150") << QStringLiteral("0") << QStringLiteral("120") << QStringLiteral("121")
          << QStringLiteral("0");
        return f.join(QLatin1Char(','));
    }

    qm::FakeWaitClock& clock_;
    qm::StringQueue queue_;
    QString pending_;
    qint64 dueAt_ = 0;
    int gain_ = 1;
    bool flOn_ = false;
    int requests_ = 0;
};

// What a shot's window keeps alive while it is shown.
struct Run {
    qm::FakeWaitClock clock;
    CoveredBrillon instrument{clock};
    qm::WorkbenchExchange exchange{instrument, qm::TypeBrillon6};
};

// The workbench on a connected Brillon-6, on its " Dark Offsets " tab, ready to run.
qm::CalMasterForm* workbench(Run& run, qm::OffsetTab*& tab)
{
    qm::ResetLink(kSlot);
    qm::WindowRecord& rec = qm::WindowRecords(kSlot);
    rec.Cal = std::make_unique<qm::CalibrationDataClass>();
    qm::LoadCalibrationText(*rec.Cal, QByteArray(kBrillon6));
    rec.Cal->setSourceFileName(QStringLiteral("/home/operator/Calibrations/BR6-1234.cal"));
    rec.InstType = rec.Cal->DeviceType;
    rec.CalLoaded = -1;
    rec.Connected = 1;
    auto* form = new qm::CalMasterForm;
    // No instrument answers the set-up's question about its fluorescence settings: the wait
    // passes on the shot's clock.
    qm::setWaitClock(&run.clock);
    form->loadOn(kSlot);
    tab = dynamic_cast<qm::OffsetTab*>(form->findChild<QWidget*>(QStringLiteral("OffsetTab")));
    form->SSTab->setCurrentIndex(form->procedureTabIndex(qm::WorkbenchTab::DarkOffsets));
    tab->procedure().useExchange(&run.exchange);
    tab->procedure().useOwner(run.instrument.window);
    form->resize(620, 640);
    return form;
}

void forget(qm::CalMasterForm* form)
{
    form->workbench().RevisedCalSaved = true;
    QObject::connect(form, &QObject::destroyed, [] {
        qm::setWaitClock(nullptr);
        qm::ResetLink(kSlot);
    });
}

qmshots::Register midRun("workbench-offsets-brillon6-running", []() -> QWidget* {
    auto run = std::make_shared<Run>();
    qm::OffsetTab* tab = nullptr;
    qm::CalMasterForm* form = workbench(*run, tab);
    if (!tab)
        return form;
    form->show();
    // The window as it looks in the middle of gain 3, kept as a picture; the run is then quit.
    QPixmap during;
    run->instrument.onRequest = [&](int gain, int request) {
        static int gainThree = 0;
        if (gain == 3 && ++gainThree == 9 && during.isNull()) {
            during = form->grab();
            tab->procedure().quit();
        }
        (void)request;
    };
    tab->OffsetStartButton->click();
    run->instrument.onRequest = nullptr;
    auto* picture = new QLabel;
    picture->setPixmap(during);
    picture->setFixedSize(during.deviceIndependentSize().toSize());
    picture->setWindowTitle(form->windowTitle());
    forget(form);
    form->hide();
    QObject::connect(picture, &QObject::destroyed, [form, run] { delete form; });
    return picture;
});

qmshots::Register complete("workbench-offsets-brillon6-complete", []() -> QWidget* {
    auto run = std::make_shared<Run>();
    qm::OffsetTab* tab = nullptr;
    qm::CalMasterForm* form = workbench(*run, tab);
    if (!tab)
        return form;
    form->show();
    tab->OffsetStartButton->click();
    forget(form);
    QObject::connect(form, &QObject::destroyed, [run] {});
    return form;
});

} // namespace

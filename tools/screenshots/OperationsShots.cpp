// The instrument operation windows: sampling options for a shutter Brillon-6 (every frame), a
// Merlin and a Harrier-2 (one column), the clock dialog, the status window, the message window,
// the reset dialog and its countdown. Each is filled as it would be after talking to an
// instrument: the window record holds what the instrument reported.
#include "Screenshots.h"

#include "foundation/Wait.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/ProgressForm.h"
#include "link/InstCommand.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"
#include "operations/InstrumentStatus.h"
#include "operations/gui/InstErrorForm.h"
#include "operations/gui/InstStatusForm.h"
#include "operations/gui/ResetForm.h"
#include "operations/gui/SampleOptionsForm.h"
#include "operations/gui/SetTimeDateForm.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeZone>

#include <memory>

namespace {

// Puts invented instrument state into one window slot and builds the operation forms that show it.
// The lambdas are registered before main() runs and called later, one shot at a time. A shot that
// needs an instrument calls instrument() first, which resets the slot and fills its record; the
// sampling shots that need answers then go through loadedOptions(), where a fake clock plays the
// instrument's part. These shots share slot 5, so none may count on what an earlier one left
// there. The message window and the countdown use no slot and get their contents directly.
constexpr int kSlot = 5;

// The reference points at the slot's own record, so a caller can go on changing it before building
// a form. The reset has to come first, ahead of the values written here.
qm::WindowRecord& instrument(int type, const QString& serial, const QString& config)
{
    qm::ResetLink(kSlot);
    qm::WindowRecord& rec = qm::WindowRecords(kSlot);
    rec.InstType = type;
    rec.SerialNumber = serial;
    rec.InstConfig = config;
    rec.FirmwareVersion = QStringLiteral("1.82");
    rec.BaudRate = 19200;
    rec.PortNumber = 3;
    // Flags in the record are numbers, with -1 for true. Shots of an instrument that is not
    // connected set this back to 0 after the call.
    rec.Connected = -1;
    rec.State = 4;
    // A fresh calibration for each shot; callers write through rec.Cal straight away, so it must
    // exist by the time this returns.
    rec.Cal = std::make_unique<qm::CalibrationDataClass>();
    return rec;
}

// Loads the dialog as if the instrument had answered at once.
QWidget* loadedOptions(const qm::SampleParams& reported, int fl1, int fl2)
{
    auto* form = new qm::SampleOptionsForm(kSlot);
    qm::FakeWaitClock clock;
    // Runs when the form's loading yields while it waits. It looks at which command is pending,
    // stores the matching reply, raises the received flag and clears the command, so each yield
    // answers at most one request. The captures by reference hold because loadNow() returns before
    // this function does.
    clock.onYield = [&](qint64) {
        qm::WindowRecord& rec = qm::WindowRecords(kSlot);
        qm::LinkFor(kSlot).OutgoingText.clear();
        if (qm::PendingIs(rec, qm::InstCommand::GetSampleParams)) {
            rec.SampleParams = reported;
            rec.SampleParamsReceived = -1;
            // Marks the request as answered; left in place, it would match again at the next
            // yield.
            rec.PendingCommand.clear();
        } else if (qm::PendingIs(rec, qm::InstCommand::Fl)) {
            rec.Fl1Pending = static_cast<int16_t>(fl1);
            rec.Fl2Pending = static_cast<int16_t>(fl2);
            rec.SampleParamsReceived = -1;
            rec.PendingCommand.clear();
        }
    };
    qm::setWaitClock(&clock);
    form->loadNow();
    // The clock is a local installed by address, so it must be taken out before it goes out of
    // scope.
    qm::setWaitClock(nullptr);
    return form;
}

qmshots::Register brillonOptions("sampling-options-brillon6", [] {
    qm::WindowRecord& rec = instrument(qm::TypeBrillon6, QStringLiteral("BR6-1234"), QStringLiteral("T1"));
    rec.Cal->setLambda(6, 470);
    rec.Cal->setLambda(7, 532);
    qm::SampleParams p;
    p.SamplePeriod = 0.5f;
    p.StartDelay = 30;
    p.SleepOnMemoryFull = -1;
    p.BurstMode = -1;
    p.WarmupTime = 5;
    p.BurstLength = 20;
    p.BurstCycle = 15;
    p.TotalDuration = 48;
    p.ShutterEnabled = -1;
    p.ShutterAutoOpen = -1;
    p.ShutterCloseTime = 2.5f;
    p.ShutterClockwise = -1;
    return loadedOptions(p, 2, 0);
});

qmshots::Register merlinOptions("sampling-options-merlin", [] {
    instrument(qm::TypeMerlin, QStringLiteral("MR040407"), QString());
    qm::SampleParams p;
    p.SamplePeriod = 0.125f;
    p.StartDelay = 0;
    p.BurstLength = 10;
    p.BurstCycle = 60;
    p.DataFormatHex = 1;
    // The two -1 values reach the record only if the form asks for Fl; the callback then stores
    // them unchanged.
    return loadedOptions(p, -1, -1);
});

qmshots::Register harrierOptions("sampling-options-harrier", [] {
    instrument(qm::TypeHarrier2, QStringLiteral("HV2-0042"), QString());
    qm::SampleParams p;
    p.SamplePeriod = 2;
    p.StartDelay = 5;
    p.AutoStart = -1;
    p.BurstLength = 10;
    p.BurstCycle = 60;
    return loadedOptions(p, -1, -1);
});

qmshots::Register loadingOptions("sampling-options-loading", [] {
    instrument(qm::TypeBrillon2, QStringLiteral("R2-0007"), QStringLiteral("T0"));
    // Has to follow instrument(), which sets the flag to -1.
    qm::WindowRecords(kSlot).Connected = 0; // nothing answers: the boxes stay " loading"
    auto* form = new qm::SampleOptionsForm(kSlot);
    form->loadNow();
    return form;
});

qmshots::Register clockDialog("instrument-clock", [] {
    instrument(qm::TypeMerlin, QStringLiteral("MR040407"), QString());
    qm::WindowRecords(kSlot).Connected = 0;
    auto* form = new qm::SetTimeDateForm(kSlot, qm::kTickMs);
    // The time is a fraction of a day: 12 / 86400 is twelve seconds, about 0.000139. It is written
    // once the dialog exists, like a reply arriving while it is open, and the tick called by hand
    // below saves waiting for a timer.
    qm::WindowRecords(kSlot).InstTime = 12.0 / 86400;
    qm::WindowRecords(kSlot).TimeReceived = -1;
    form->timerTick();
    return form;
});

qmshots::Register statusWindow("instrument-status", [] {
    qm::WindowRecord& rec = instrument(qm::TypeBrillon4, QStringLiteral("R4-0042"), QStringLiteral("T1"));
    rec.Cal->MaxDepth = 600;
    rec.Cal->CalTime = QDateTime(QDate(2023, 4, 5), QTime(0, 0), Qt::UTC);
    // The status text is kept in a shared object by slot, apart from the window record, so it is
    // set separately, and before fill() is called.
    qm::InstrumentStatusMirror::instance().setStatusText(kSlot, QStringLiteral("Sampling"));
    auto* form = new qm::InstStatusForm;
    form->fill(kSlot);
    return form;
});

qmshots::Register messageWindow("instrument-messages", [] {
    auto* form = new qm::InstErrorForm;
    form->setWindowTitle(QStringLiteral("Message from Instrument"));
    form->ErrorText->setPlainText(QStringLiteral("BR6-1234: Lamp failure on channel 3\nMR040407: Memory full\n"
                                                 "BR6-1234: Unknown command: STRAT"));
    form->resize(qm::Px(6600), qm::Px(2256));
    return form;
});

qmshots::Register resetDialog("instrument-reset", [] {
    instrument(qm::TypeMerlin, QStringLiteral("MR040407"), QString());
    return new qm::ResetForm(kSlot);
});

qmshots::Register resetCountdown("instrument-reset-countdown", [] {
    auto* form = new qm::ProgressForm;
    form->setWindowTitle(QStringLiteral("Resetting Merlin"));
    form->Cancel_Button->setText(QStringLiteral("Stop"));
    // The numbers agree by hand: 3 of 90 seconds gone leaves the 87 in the message. Change them
    // together.
    form->setRange(0, 90);
    form->setValue(3);
    form->setMessage(QStringLiteral("87 seconds remaining"));
    return form;
});

} // namespace

// The instrument operation windows on screen (offscreen platform): the sampling options dialog
// laid out per family and driven through its controls, the clock dialog, the one status window
// whose status row follows the window shown, the message window that Close only hides, and the
// reset dialog with its own Stop.
#include "foundation/Interaction.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "foundation/gui/ProgressForm.h"
#include "link/CommandSender.h"
#include "link/SerialInput.h"
#include "link/TickTestSupport.h"
#include "operations/InstrumentMessages.h"
#include "operations/InstrumentStatus.h"
#include "operations/gui/InstErrorForm.h"
#include "operations/gui/InstStatusForm.h"
#include "operations/gui/OperationsDialogs.h"
#include "operations/gui/ResetForm.h"
#include "operations/gui/SampleOptionsForm.h"
#include "operations/gui/SetTimeDateForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QScreen>

#include <memory>

using namespace qm;

namespace {

// Drives the instrument dialogs by clicking and typing into their real widgets, while a fake clock
// and a fake serial port stand in for time and the instrument. A form that waits for a reply
// yields to the fake clock, and the hook run at that yield fills in the window record as the reply
// parser would. Checks then read both ends: what the widgets show and which bytes were queued or
// written. The status and message windows are shared by the whole program, so tests that use them
// first reset the mirror or log behind them. Slot 2 is used so that slot 0 can play another
// window.
constexpr int kSlot = 2;

// Types as an operator would: the selection makes the first character replace the old text, and
// key events raise the line edit's textEdited signal, which setText does not. The events are sent,
// not posted, so the form has reacted by the time this returns.
void typeInto(QLineEdit* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
    }
}

// Couples the waiting code to a scripted instrument. There is no second thread: the instrument
// acts only when code under test yields to the clock, so a reply can arrive in the middle of a
// blocking load.
class FormsTest : public test::TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        setWaitClock(&clock);
        ui.install();
        clock.onYield = [this](qint64) { playInstrument(); };
    }
    void TearDown() override
    {
        // The clock is a member of this fixture, so it is taken out of use before the fixture is
        // destroyed.
        setWaitClock(nullptr);
        TickTest::TearDown();
    }
    // One turn of the instrument: takes what has been sent, then answers a pending request for the
    // sampling parameters. Output is drained even when the instrument is silent, so silence means
    // a missing reply and not a blocked line.
    void playInstrument()
    {
        LinkFor(kSlot).drainOutput(1 << 20);
        WindowRecord& rec = WindowRecords(kSlot);
        if (silent || !PendingIs(rec, InstCommand::GetSampleParams))
            return;
        rec.SampleParams = reported;
        // -1 is the record's true value. The parameters are stored before it, so whoever sees the
        // flag finds them complete.
        rec.SampleParamsReceived = -1;
        rec.PendingCommand.clear();
    }
    // Opens port 1 for the slot and fills in the identity an instrument would have reported. Call
    // it before building a form, which takes its layout from the type and configuration; the
    // returned port shows what was written.
    FakeSerialPort& connect(int type, const QString& config = QStringLiteral("T0"))
    {
        FakeSerialPort& port = openWindow(kSlot, 1, 19200, type);
        WindowRecords(kSlot).InstConfig = config;
        WindowRecords(kSlot).FirmwareVersion = QStringLiteral("1.82");
        WindowRecords(kSlot).SerialNumber = QStringLiteral("BR2-0007");
        return port;
    }

    FakeWaitClock clock;
    ScriptedInteraction ui;
    // What the instrument answers on every load. Applying new settings in a form does not change
    // it, so a reload brings these values back.
    SampleParams reported = [] {
        SampleParams p;
        p.SamplePeriod = 0.5f;
        p.StartDelay = 10;
        p.BurstLength = 10;
        p.BurstCycle = 60;
        return p;
    }();
    // Set to true to leave requests for the sampling parameters unanswered.
    bool silent = false;
};

// ---- Sampling options ----------------------------------------------------------------------

TEST_F(FormsTest, SamplingOptionsShowTheInstrumentsSettingsAndApplyWhatIsTyped)
{
    FakeSerialPort& port = connect(TypeBrillon2);
    SampleOptionsForm form(kSlot);
    // A child widget counts as visible only once its window is shown; without this the checks for
    // hidden frames would pass whatever the layout.
    form.show();
    EXPECT_EQ(form.windowTitle(), QLatin1String("Sampling Options"));
    EXPECT_FALSE(form.ShutterFrame->isVisible());
    EXPECT_FALSE(form.FlFrame[0]->isVisible());
    EXPECT_FALSE(form.DataFormatOption[0]->isVisible());
    EXPECT_TRUE(form.WarmupBox->isVisible());
    form.loadNow();

    // The two rate boxes are reciprocal: a period of 0.5 s is shown as 2.00 samples per second.
    EXPECT_EQ(form.RateBox[1]->text(), QLatin1String("0.5"));
    EXPECT_EQ(form.RateBox[0]->text(), QLatin1String("2.00"));
    EXPECT_EQ(form.DelayBox->text(), QLatin1String("10"));
    EXPECT_TRUE(form.ApplyButton->isEnabled());
    EXPECT_FALSE(form.BurstLengthBox->isEnabled()) << "burst mode is off";

    typeInto(form.RateBox[0], QStringLiteral("8"));
    // 1 / 8 = 0.125 s, rounded to two decimals for display only; the command below still carries
    // .125.
    EXPECT_EQ(form.RateBox[1]->text(), QLatin1String("0.13"));
    form.BurstModeCheck->click();
    EXPECT_TRUE(form.BurstLengthBox->isEnabled());
    // Drops the traffic of the load, so that the command sent by Apply comes first in what was
    // written.
    port.clearWritten();
    form.ApplyButton->click();

    EXPECT_TRUE(port.written().startsWith("LOG, .125,10,0,0,1,0,10,60,0\r")) << port.written().toStdString();
    // Apply loads the settings again, and the scripted instrument still reports 0.5, not the 0.125
    // just sent.
    EXPECT_EQ(form.RateBox[1]->text(), QLatin1String("0.5")) << "reloaded from the instrument";
    form.Cancel->click();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FormsTest, SamplingOptionsAfterASilentLoadKeepApplyDisabled)
{
    connect(TypeMerlin);
    silent = true;
    SampleOptionsForm form(kSlot);
    form.show();
    EXPECT_TRUE(form.DataFormatOption[0]->isVisible());
    EXPECT_FALSE(form.AutoStartCheck->isVisible());
    EXPECT_FALSE(form.NonvolatileCheck->isVisible());
    // Returns although no reply comes. Apply must stay disabled, since the boxes hold no settings
    // from the instrument, while Reload offers another try.
    form.loadNow();
    EXPECT_EQ(form.DelayBox->text(), QLatin1String(" loading"));
    EXPECT_FALSE(form.ApplyButton->isEnabled());
    EXPECT_TRUE(form.ReloadButton->isEnabled());
    EXPECT_TRUE(form.RateBox[0]->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass is gone";
}

TEST_F(FormsTest, SamplingOptionsOfAShutterBrillon6ShowEveryFrame)
{
    connect(TypeBrillon6, QStringLiteral("T1"));
    WindowRecords(kSlot).Cal = std::make_unique<CalibrationDataClass>();
    // Entries 6 and 7 supply the wavelengths in the titles of the two fluorescence frames.
    WindowRecords(kSlot).Cal->setLambda(6, 470);
    WindowRecords(kSlot).Cal->setLambda(7, 532);
    SampleOptionsForm form(kSlot);
    form.show();
    EXPECT_TRUE(form.ShutterFrame->isVisible());
    EXPECT_TRUE(form.FlFrame[0]->isVisible());
    EXPECT_EQ(form.FlFrame[0]->title(), QLatin1String("470nm bb/fluorescence sharing"));
    EXPECT_EQ(form.FlFrame[1]->title(), QLatin1String("532nm bb/fluorescence sharing"));
    // Side by side: the shutter frame is to the right of the sampling frame.
    EXPECT_GT(form.ShutterFrame->x(), form.SamplingFrame->x() + form.SamplingFrame->width() / 2);
    form.reject();
}

// ---- Clock ----------------------------------------------------------------------------------

TEST_F(FormsTest, ClockDialogShowsLoadingThenTheInstrumentsClockAndSetsTime)
{
    connect(TypeHarrier2);
    const double base = 45458.5; // 2024-06-15 12:00:00
    // Days as a floating point number, advanced by the fake clock: 86400000 ms make one day. The
    // form and the link share this clock, so the times they compute agree.
    const auto now = [&] { return base + double(clock.nowMs()) / 86400000.0; };
    SetLinkClock(now);
    SetTimeDateForm form(kSlot, 50, nullptr, now);
    form.show();
    EXPECT_EQ(form.windowTitle(), QLatin1String("Set Instrument Time & Date"));
    // The request is still queued because nothing has yielded or ticked to drain it.
    EXPECT_EQ(LinkFor(kSlot).OutgoingText, QByteArray("TIME\r"));
    EXPECT_EQ(form.InstTimeBox->text(), QLatin1String(" loading..."));
    EXPECT_TRUE(form.ComputerOption->isChecked());
    EXPECT_EQ(form.DTPicker2->time(), QTime(12, 0, 0));

    // Thirty seconds as a fraction of a day. The reply is placed in the record by hand, and the
    // tick is called directly instead of waiting for the timer.
    WindowRecords(kSlot).InstTime = 30.0 / 86400;
    WindowRecords(kSlot).TimeReceived = -1;
    form.timerTick();
    EXPECT_EQ(form.InstTimeBox->text(), QLatin1String("12:00:30"));

    form.DTPicker2->setTime(QTime(8, 15, 0));
    EXPECT_TRUE(form.ManualOption->isChecked());
    // Removes the earlier TIME request, so the comparison sees the set command alone.
    LinkFor(kSlot).OutgoingText.clear();
    form.SetPCButton->click();
    // The picked time, 1.15 s ahead, to the nearest second.
    EXPECT_EQ(LinkFor(kSlot).OutgoingText, QByteArray("TIME,06/15/24 08:15:01\r\r"));
    EXPECT_EQ(form.InstTimeBox->text(), QLatin1String(" loading..."));
    form.Cancel->click();
    EXPECT_FALSE(form.FormTimer->isActive());
    // The installed function refers to locals of this test and must not outlive it.
    SetLinkClock({});
}

// ---- Status window ----------------------------------------------------------------------------

TEST_F(FormsTest, OneStatusWindowWhoseStatusRowFollowsTheWindowItShows)
{
    // The mirror is shared by the program and would otherwise carry status texts over from another
    // test.
    InstrumentStatusMirror::instance().reset();
    connect(TypeBrillon2);
    WindowRecords(0).InstType = TypeMerlin;
    // Both texts arrive before the window is shown; the mirror keeps them per slot until a window
    // asks.
    WindowStatusTextChanged(0, QStringLiteral("Sampling"));
    WindowStatusTextChanged(kSlot, QStringLiteral("Stopped"));

    ShowInstrumentStatus(kSlot);
    InstStatusForm& form = InstStatusForm::shared();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Status_Box->text(), QLatin1String("Stopped"));
    EXPECT_EQ(form.Device_Box->text(), QLatin1String("Brillon-2"));
    EXPECT_EQ(form.Serial_Box->text(), QLatin1String("BR2-0007"));
    EXPECT_EQ(form.Com_Port_Box->text(), QLatin1String("1"));
    EXPECT_EQ(form.CalDateBox->text(), QLatin1String("unknown"));
    EXPECT_EQ(form.MaxDepth_box->text(), QLatin1String("unknown"));

    // Not shown now, but remembered: it appears below when the window turns to slot 0.
    WindowStatusTextChanged(0, QStringLiteral("No Data"));
    EXPECT_EQ(form.Status_Box->text(), QLatin1String("Stopped")) << "slot 0 is not the window shown";
    WindowStatusTextChanged(kSlot, QStringLiteral("Sleeping"));
    EXPECT_EQ(form.Status_Box->text(), QLatin1String("Sleeping"));

    ShowInstrumentStatus(0);
    EXPECT_EQ(&InstStatusForm::shared(), &form) << "one window for the program";
    EXPECT_EQ(form.Device_Box->text(), QLatin1String("Merlin"));
    EXPECT_EQ(form.Status_Box->text(), QLatin1String("No Data"));

    form.cancel->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(InstStatusForm::exists()) << "hidden, not closed";
}

// ---- Message window ---------------------------------------------------------------------------

TEST_F(FormsTest, MessageWindowCloseHidesItAndTheNextLineShowsItAgain)
{
    InstrumentMessageLog::instance().reset();
    ReportInstrumentError(kSlot, QStringLiteral("BR2-0007: Lamp failure"));
    InstErrorForm& form = InstErrorForm::shared();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(InstrumentErrorVisible());
    EXPECT_EQ(form.windowTitle(), QLatin1String("Message from Instrument"));
    EXPECT_EQ(form.ErrorText->toPlainText(), QLatin1String("BR2-0007: Lamp failure"));

    // While the window is open, lines are added below the earlier ones.
    ReportInstrumentError(kSlot, QStringLiteral("BR2-0007: Memory full"));
    EXPECT_EQ(form.ErrorText->toPlainText(), QLatin1String("BR2-0007: Lamp failure\nBR2-0007: Memory full"));

    form.CloseButton->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(InstrumentErrorVisible());
    EXPECT_TRUE(HasSetting(QStringLiteral("App"), QStringLiteral("InstErrWidth"))) << "its place is kept";

    ReportInstrumentError(kSlot, QStringLiteral("BR2-0007: Low battery"));
    EXPECT_EQ(&InstErrorForm::shared(), &form) << "the same window";
    EXPECT_TRUE(form.isVisible());
    // The first line after a close starts the text afresh; the two earlier messages are gone.
    EXPECT_EQ(form.ErrorText->toPlainText(), QLatin1String("BR2-0007: Low battery"));

    form.close(); // the close box
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(InstErrorForm::exists());
    form.ClearButton->click();
    EXPECT_EQ(form.ErrorText->toPlainText(), QString());
}

TEST_F(FormsTest, EscapeClosesTheMessageWindowWhereverItsFocusIs)
{
    InstrumentMessageLog::instance().reset();
    InstErrorForm& form = InstErrorForm::shared();
    // The text box handles keys itself, unlike the buttons, so Escape is tried from each. The list
    // type is spelled out because the pointers differ in type.
    for (QWidget* focus : std::initializer_list<QWidget*>{form.ErrorText, form.ClearButton, form.CloseButton}) {
        ReportInstrumentError(kSlot, QStringLiteral("BR2-0007: Lamp failure"));
        ASSERT_TRUE(form.isVisible());
        form.activateWindow();
        QTest::qWaitForWindowActive(&form, 2000);
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible()) << focus->metaObject()->className();
        EXPECT_FALSE(InstrumentErrorVisible());
        EXPECT_EQ(form.ErrorText->toPlainText(), QLatin1String("BR2-0007: Lamp failure")) << "the text stays";
        InstrumentMessageLog::instance().reset();
    }
}

TEST_F(FormsTest, MessageWindowOpensWhereItWasLeftAndOnAScreen)
{
    InstrumentMessageLog::instance().reset();
    // 15 twips make a pixel: 1500 / 15 = 100 and 7500 / 15 = 500. The four numbers are left, top,
    // width and height.
    SaveInstErrPlacement({1500, 1200, 7500, 3000}); // 100, 80 pixels; 500 x 200
    ReportInstrumentError(kSlot, QStringLiteral("x: y"));
    InstErrorForm& form = InstErrorForm::shared();
    EXPECT_EQ(form.pos(), QPoint(100, 80));
    InstrumentMessageLog::instance().hide();

    // Saved after the window is hidden, because closing it stores its own place; the next line
    // then has to open it from this one, 6000 pixels off.
    SaveInstErrPlacement({-90000, -90000, 6600, 2256}); // far off every screen
    ReportInstrumentError(kSlot, QStringLiteral("x: z"));
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(form.frameGeometry().topLeft())) << form.x() << "," << form.y();
    InstrumentMessageLog::instance().hide();
}

// ---- Reset ------------------------------------------------------------------------------------

TEST_F(FormsTest, ResetDialogStopsOnItsOwnStopButton)
{
    FakeSerialPort& port = connect(TypeMerlin);
    ResetForm form(kSlot);
    EXPECT_EQ(form.windowTitle(), QLatin1String("Reset Instrument"));
    EXPECT_EQ(form.PortLabel->text(), QLatin1String("Open Port:"));
    EXPECT_FALSE(form.CommPort_Box->isEnabled());
    EXPECT_TRUE(form.CommPort_Box->currentText().startsWith(QLatin1String("Com 1")));
    EXPECT_EQ(form.TimeBox->text(), QLatin1String(" 90"));
    form.show();

    // A marker value: the check after the reset shows that this Stop left the shared answer alone.
    DialogResult = 1;
    // Replaces the fixture's hook, so the instrument no longer plays along. The click on Reset
    // blocks until the countdown ends, so Stop has to be pressed from inside a yield, once the
    // progress window is found among the top level widgets.
    clock.onYield = [&](qint64 now) {
        ProgressForm* countdown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<ProgressForm*>(w); p && p->isVisible())
                countdown = p;
        if (!countdown)
            return;
        EXPECT_EQ(countdown->windowTitle(), QLatin1String("Resetting Merlin"));
        if (now >= 1500)
            countdown->Cancel_Button->click();
    };
    form.ResetButton->click();

    // The break is released as well as raised, even though the countdown was cut short.
    EXPECT_EQ(port.breakChanges(), (QList<bool>{true, false}));
    // Stopped at about 1.5 s of fake time instead of running the full 90 s.
    EXPECT_LT(clock.nowMs(), 2000);
    EXPECT_EQ(DialogResult, 1) << "this Stop sets no shared answer";
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(port.isOpen());
}

} // namespace

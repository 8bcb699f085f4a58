// The calibration workbench without a window: loading on a data window's slot (the line held,
// the instrument set up per family and put back on closing), the " Load/Store " tab's include
// boxes and rebuild, the baseline from a file, the stores to a file and to the instrument, and
// the guard against closing with work unsaved. The operator is scripted; the two editors are
// editor sessions without windows, so hand edits are typed as an operator types them.
#include "FakeOwnerWindow.h"
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/editor/CalEditorSession.h"
#include "calworkbench/workbench/Workbench.h"
#include "foundation/CommonSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/StringQueue.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace workbench_test {

constexpr int kSlot = 3;

// Maps a short name to a file in the test data, so the tables below can hold plain C strings. A
// name that is not listed gives a null string, so a new fixture has to be added here first.
QString calFixture(const char* name)
{
    if (QLatin1String(name) == QLatin1String("brillon6"))
        return test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"));
    if (QLatin1String(name) == QLatin1String("brillon4"))
        return test::dataPath(QStringLiteral("calworkbench/data/brillon4.cal"));
    if (QLatin1String(name) == QLatin1String("merlin"))
        return test::dataPath(QStringLiteral("datafiles/data/merlin.cal"));
    if (QLatin1String(name) == QLatin1String("damaged"))
        return test::dataPath(QStringLiteral("calworkbench/data/damaged.cal"));
    return QString();
}

// An editor window without a window: the editor's own session on the calibration it shows.
class SessionEditor : public WorkbenchEditor {
public:
    void show(CalibrationDataClass& cal, const QString& caption, bool readOnly) override
    {
        // Only the first show loads the session. Showing an open editor again changes the caption
        // and the lock but keeps what has been typed, and the counter lets a test tell a window
        // brought forward from a new one.
        if (!open_) {
            session.setSource(&cal);
            session.load();
            open_ = true;
        }
        this->caption = caption;
        this->readOnly = readOnly;
        ++shown;
    }
    bool isOpen() const override { return open_; }
    int32_t localChanged() override { return session.localChanged(); }
    bool saveChangesToSourceCal() override { return session.saveChangesToSourceCal(); }
    void reload() override
    {
        // The session works on its own copy of the calibration. The copy is refreshed first and
        // the form filled from it second; the other way round the form would show the old values.
        session.copySrcCal();
        session.loadDataIntoCalForm();
        ++reloads;
    }
    void setCaption(const QString& c) override { caption = c; }
    void close() override
    {
        // Closing unloads the session but keeps the object, so a test can still read it and a
        // later show() loads it anew.
        session.unload();
        open_ = false;
    }
    // The operator types into a box of the channel shown.
    void type(CalField f, const QString& text)
    {
        // Unlocked first so that the edit is taken as typing. The text stays in the session and
        // reaches the source calibration only through saveChangesToSourceCal().
        session.setLocked(false);
        session.edit(f, text);
    }

    CalEditorSession session;
    QString caption;
    bool readOnly = false;
    int shown = 0;
    int reloads = 0;

private:
    bool open_ = false;
};

// The workbench here runs on a fake owner window and the scripted operator. Tests read results
// from three places: the workbench itself, the owner's transcript and counters, and the messages
// and questions the operator was shown.
class WorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui.install();
        // The workbench owns the editor it gets back, while the test keeps a plain pointer to type
        // into it. The pointer is taken before the unique_ptr is handed over and must not be used
        // once the workbench is destroyed.
        host.editorFactory = [this]() -> std::unique_ptr<WorkbenchEditor> {
            auto e = std::make_unique<SessionEditor>();
            editors.push_back(e.get());
            return e;
        };
        InstallCalibrationFileAccess();
        ResetLink(kSlot);
        ResetWindowRecord(WindowRecords(kSlot), RecordReset::WindowLoad, 0);
    }
    void TearDown() override
    {
        // The workbench goes first: it holds the line and has its reply queue attached to the
        // owner, so the slot may be reset only after it has let go.
        bench.reset();
        ResetLink(kSlot);
        WindowRecords(kSlot).Cal.reset();
        WindowRecords(kSlot).Connected = 0;
    }

    // The owner window: its calibration from the fixture, connected or not to that instrument.
    void owner(const char* fixture, bool connected)
    {
        WindowRecord& rec = WindowRecords(kSlot);
        // An ASSERT needs a function returning void, and on failure it leaves only this helper,
        // not the test that called it. The record's fields below are filled from the file just
        // read, so the instrument matches its calibration until a test changes one of them.
        ASSERT_TRUE(rec.calibration().setSourceFile(calFixture(fixture))) << fixture;
        rec.InstType = rec.calibration().DeviceType;
        rec.SerialNumber = rec.calibration().SerialNum;
        rec.CalLoaded = 1;
        rec.Connected = connected ? 1 : 0;
    }
    CalWorkbench& open(const char* fixture = "brillon6", bool connected = true)
    {
        // The record has to be complete before load(), which decides from it what to set up and
        // whether anything may be sent. Tests that need another record or expect a refusal build
        // their workbench themselves.
        owner(fixture, connected);
        bench = std::make_unique<CalWorkbench>(host);
        EXPECT_TRUE(bench->load(kSlot));
        return *bench;
    }
    SessionEditor& revisedEditor()
    {
        // A first click makes the editor through the factory, so it is the last in the list. This
        // holds only while no other editor was made after it; the test that opens both editors
        // uses the indexes instead.
        bench->viewRevisedClicked();
        return *editors.back();
    }

    test::TempSettings settings;
    ScriptedInteraction ui;
    test::FakeOwnerWindow host;
    // Not owned: the workbench holds the editors, and these pointers are valid only as long as it
    // exists.
    std::vector<SessionEditor*> editors;
    std::unique_ptr<CalWorkbench> bench;
};

// ---- Loading and closing ------------------------------------------------------------------------

struct SetUpCase {
    const char* fixture;
    const char* caption;
    const char* setUp;
    const char* restore;
    int channels;
    int optical;
};

// Adding the parameter to the plain fixture lets the table-driven tests use the same owner, open()
// and fakes as the others.
class WorkbenchSetUp : public WorkbenchTest, public ::testing::WithParamInterface<SetUpCase> {};

TEST_P(WorkbenchSetUp, LoadingSetsTheInstrumentUpAndClosingPutsItBack)
{
    const SetUpCase& c = GetParam();
    CalWorkbench& wb = open(c.fixture);
    EXPECT_EQ(wb.caption(), QLatin1String(c.caption));
    // The whole transcript is compared, so the order of the commands and the absence of any others
    // are part of the check.
    EXPECT_EQ(host.transcript, QLatin1String(c.setUp));
    EXPECT_EQ(wb.numChannels(), c.channels);
    EXPECT_EQ(wb.numOpticalChannels(), c.optical);
    EXPECT_EQ(host.vsTime, std::vector<int>{kSlot});
    // While loaded, the workbench takes the instrument's replies in its own queue and holds the
    // line under its own name. Both have to be given back on unload, which is checked at the end
    // of the test.
    EXPECT_EQ(host.attached, &wb.replyQueue());
    EXPECT_EQ(LinkFor(kSlot).owner().running(), LineOperation::Workbench);
    EXPECT_TRUE(wb.instrumentButtonsEnabled());
    EXPECT_TRUE(wb.tabVisible(WorkbenchTab::LoadStore));
    EXPECT_FALSE(wb.tabVisible(WorkbenchTab::Mu));
    EXPECT_EQ(wb.destLabel(), QStringLiteral("Not saved"));

    // Cleared so that what follows holds only the commands sent on closing.
    host.transcript.clear();
    // A result of 1 means that closing may go on and -1 that the operator stopped it.
    // PrepToClose() only clears the way; the instrument is put back by unload().
    EXPECT_EQ(wb.PrepToClose(), 1);
    wb.unload();
    EXPECT_EQ(host.transcript, QLatin1String(c.restore));
    EXPECT_EQ(host.attached, nullptr);
    EXPECT_EQ(LinkFor(kSlot).owner().running(), LineOperation::None);
    EXPECT_FALSE(wb.loaded());
}

// In these strings \r is one character that ends a command, so "\ram,1" is a carriage return
// followed by "am,1". Both Brillon families share their commands and differ in channels: eight
// with six optical against four with four. The Merlin has its own set-up and a single command to
// restore it.
INSTANTIATE_TEST_SUITE_P(
    Families, WorkbenchSetUp,
    ::testing::Values(SetUpCase{"brillon6", "Brillon-6 Calibration", "<FL query>again,0,0\ram,1\rPOWER,1\rSTOP\r",
                                "<FL settings>again,0,1\rgain,0,3\r", 8, 6},
                      SetUpCase{"brillon4", "Brillon-4 Calibration", "<FL query>again,0,0\ram,1\rPOWER,1\rSTOP\r",
                                "<FL settings>again,0,1\rgain,0,3\r", 4, 4},
                      SetUpCase{"merlin", "Merlin Calibration", "dataformat,d\rPOWER,1\rSTOP\r", "gain0\r", 1, 1}),
    [](const auto& info) { return std::string(info.param.fixture); });

TEST_F(WorkbenchTest, WithTheOwnerNotConnectedNothingIsSentAndTheInstrumentButtonsAreOff)
{
    CalWorkbench& wb = open("brillon6", false);
    EXPECT_TRUE(host.transcript.isEmpty());
    EXPECT_FALSE(wb.instrumentButtonsEnabled());
    // Both refuse with their message all the same, changing nothing.
    wb.toInstrumentClicked();
    // The two messages are expected in the order of the clicks. The sum of both counters being 0
    // shows that neither button reached the owner window.
    wb.fromInstrumentClicked();
    EXPECT_EQ(ui.errors(), QStringList({QStringLiteral("Cannot send data because no instrument is connected."),
                                        QStringLiteral("No instrument is connected. Close the calibration dialog box "
                                                       "and connect to an instrument.")}));
    EXPECT_EQ(host.sends + host.reconnects, 0);
    // No set-up was sent, so there is nothing to put back and closing is silent as well.
    wb.unload();
    EXPECT_TRUE(host.transcript.isEmpty());
}

TEST_F(WorkbenchTest, ALineBusyWithAnotherExchangeKeepsTheWorkbenchClosed)
{
    owner("brillon6", true);
    // The lease is kept in a named variable so that the line stays taken while load() is tried.
    // The refusal then has to name this operation as the one in the way.
    LineOwner::Lease download = LinkFor(kSlot).owner().begin(LineOperation::CastDownload);
    // Built here and not through open(), because that helper expects the load to succeed.
    CalWorkbench wb(host);
    EXPECT_FALSE(wb.load(kSlot));
    EXPECT_FALSE(wb.loaded());
    EXPECT_TRUE(host.transcript.isEmpty());
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().front().contains(QLatin1String("cast download"))) << ui.errors().front().toStdString();
}

TEST_F(WorkbenchTest, WhileOpenTheOwnersStartIsRefusedNamingTheWorkbenchAndItsClosingAsksTheWorkbench)
{
    CalWorkbench& wb = open();
    // The owner window may not start while the workbench holds the line. The message is checked by
    // its beginning and end only, leaving open how it words the place in between.
    EXPECT_FALSE(AskLineOwner(kSlot, LineAction::Start));
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().front().startsWith(QLatin1String("The calibration workbench is open ")));
    EXPECT_TRUE(ui.errors().front().endsWith(QLatin1String(".  Close it first."))) << ui.errors().front().toStdString();

    // Measured data unsaved: the owner's closing asks; "No" keeps both open.
    wb.OffsetDataCollected = true;
    int fronts = 0;
    wb.bringToFront = [&fronts] { ++fronts; };
    // A "No" makes the question to the line's owner come back false, which stops the window from
    // closing. The workbench stays loaded and is brought to the front so that the operator sees
    // what is unsaved.
    ui.queueAnswer(-1);
    EXPECT_FALSE(AskLineOwner(kSlot, LineAction::CloseWindow));
    EXPECT_EQ(ui.questions(), QStringList{CalWorkbench::kUnsavedQuestion});
    EXPECT_TRUE(wb.loaded());
    EXPECT_EQ(fronts, 1);
    // Exit asks the same way.
    ui.clear();
    ui.queueAnswer(-1);
    EXPECT_FALSE(AskLineOwner(kSlot, LineAction::Exit));
    EXPECT_EQ(ui.questions(), QStringList{CalWorkbench::kUnsavedQuestion});
    EXPECT_TRUE(wb.loaded());

    // "Yes" unloads the workbench and the closing goes on.
    ui.queueAnswer(1);
    // With the transcript empty, the commands checked below can come only from the unloading that
    // "Yes" causes. The instrument is put back before the owner goes on closing.
    host.transcript.clear();
    EXPECT_TRUE(AskLineOwner(kSlot, LineAction::CloseWindow));
    EXPECT_FALSE(wb.loaded());
    EXPECT_EQ(host.transcript, QStringLiteral("<FL settings>again,0,1\rgain,0,3\r"));
}

TEST_F(WorkbenchTest, ARunningProcedureMustBeAbandonedBeforeClosing)
{
    CalWorkbench& wb = open();
    // The state is set by hand and no procedure runs. The closing code looks at this value alone,
    // so that is enough to bring the question.
    wb.ProcessInProgress = CalProcess::Offset;
    ui.queueAnswer(-1);
    EXPECT_EQ(wb.PrepToClose(), -1);
    EXPECT_EQ(ui.questions(),
              QStringList{QStringLiteral("An offset calibration is in progress.  Do you wish to abandon it?")});
    EXPECT_FALSE(wb.exchange().stopRequested());

    ui.clear();
    ui.queueAnswer(1);
    EXPECT_EQ(wb.PrepToClose(), 1);
    // "Yes" does two things: it asks the exchange to stop, so that a procedure in the middle of
    // sampling would end, and it marks the process as none. After "No" neither has happened.
    EXPECT_TRUE(wb.exchange().stopRequested());
    EXPECT_EQ(wb.ProcessInProgress, CalProcess::None);
}

TEST_F(WorkbenchTest, StartingASecondProcedureIsRefusedNamingTheRunningOne)
{
    CalWorkbench& wb = open();
    struct Case {
        CalProcess p;
        const char* text;
    };
    // Each named process has its own wording, with "An" before "offset". The value 5 is none of
    // these three and falls back to the general "A calibration ". The messages are cleared each
    // time round so that each list holds a single entry.
    for (const Case& c : {Case{CalProcess::Mu, "A mu calibration "}, Case{CalProcess::Gain, "A gain calibration "},
                          Case{CalProcess::Offset, "An offset calibration "},
                          Case{static_cast<CalProcess>(5), "A calibration "}}) {
        ui.clear();
        wb.ProcessInProgress = c.p;
        EXPECT_EQ(wb.CheckProcessInProgress(false), -1);
        EXPECT_EQ(ui.errors(), QStringList{QLatin1String(c.text)
                                           + QStringLiteral("is in progress.  You must quit or finish that process "
                                                            "before starting another.")});
    }
    wb.ProcessInProgress = CalProcess::None;
    EXPECT_EQ(wb.CheckProcessInProgress(false), 1);
}

TEST_F(WorkbenchTest, HandEditsCountAsUnsavedWorkWhenClosing)
{
    CalWorkbench& wb = open();
    SessionEditor& editor = revisedEditor();
    // Typed but not committed: the revised calibration itself is still unchanged. The closing
    // question must therefore look into the open editor as well as at the calibration.
    editor.type(CalField::Mu, QStringLiteral("0.5"));
    // Still typed in the open editor: the question comes, "No" keeps everything.
    ui.queueAnswer(-1);
    EXPECT_EQ(wb.PrepToClose(), -1);
    EXPECT_EQ(ui.questions(), QStringList{CalWorkbench::kUnsavedQuestion});
    EXPECT_TRUE(editor.isOpen());

    // Committed into the revised calibration and then saved: nothing is asked.
    ASSERT_TRUE(editor.saveChangesToSourceCal());
    QTemporaryDir dir;
    host.saveTo = dir.filePath(QStringLiteral("revised.cal"));
    wb.toFileClicked();
    // Drops the question asked earlier, so that the empty list below speaks only for the second
    // attempt to close.
    ui.clear();
    EXPECT_EQ(wb.PrepToClose(), 1);
    EXPECT_TRUE(ui.questions().isEmpty());
    // The editor is still read after it was closed, so the workbench has to keep the object and
    // only close it.
    EXPECT_FALSE(editor.isOpen());
}

// ---- The include boxes and the rebuild ------------------------------------------------------------

TEST_F(WorkbenchTest, OffsetsArrivingAreTickedAndMergedAtOnce)
{
    CalWorkbench& wb = open();
    // Starting from a copy of the baseline, the one value changed below is the only difference a
    // merge can bring in.
    wb.NewCal().Copy(wb.BaselineCal());
    wb.MeasuredChannels() = MergeChannels{}; // every channel measured
    wb.NewCal().setDarkOffset(2, 3, 4321);
    // One second is taken off so that a calibration time kept in whole seconds does not count as
    // earlier than the moment before the merge.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    wb.OffsetDataCollected = true;
    // The flag alone changes nothing. This call turns the flags into box states, ticks what has
    // newly arrived and rebuilds the revised calibration. No question is asked, as there is no
    // hand edit to overwrite.
    wb.MarkGainDataState();

    const IncludeBoxState& box = wb.includeBox(IncludeBox::Offsets);
    EXPECT_TRUE(box.enabled);
    EXPECT_TRUE(box.checked);
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_EQ(wb.RevisedCal().DarkOffset(2, 3), 4321);
    EXPECT_GE(wb.RevisedCal().CalTime, before);
    EXPECT_EQ(wb.destLabel(), QStringLiteral("Not saved"));
    EXPECT_FALSE(wb.RevisedCalSaved);

    // Unticked: the baseline's offsets and calibration time come back.
    wb.setIncludeBox(IncludeBox::Offsets, false);
    EXPECT_EQ(wb.RevisedCal().DarkOffset(2, 3), wb.BaselineCal().DarkOffset(2, 3));
    EXPECT_EQ(wb.RevisedCal().CalTime, wb.BaselineCal().CalTime);
}

TEST_F(WorkbenchTest, TheCalibrationTimeIsTheRebuildsWhileAnyBoxIsTickedAndTheBaselinesOnlyWithNone)
{
    CalWorkbench& wb = open();
    const QDateTime baselineTime = wb.BaselineCal().CalTime;
    ASSERT_TRUE(baselineTime.isValid());
    // The test can tell the two times apart only if the baseline's is clearly in the past, so that
    // is made sure of first.
    ASSERT_LT(baselineTime, QDateTime::currentDateTimeUtc().addDays(-1));
    wb.NewCal().Copy(wb.BaselineCal());
    wb.MeasuredChannels() = MergeChannels{}; // every channel measured
    wb.NewCal().setGain(0, 2, 7.5);
    wb.NewCal().setDarkOffset(0, 1, 11);
    wb.NewCal().setMu(0, 0, 0.777);
    wb.GainDataCollected = wb.OffsetDataCollected = wb.MuDataCollected = true;
    wb.MarkGainDataState();
    ASSERT_TRUE(wb.includeBox(IncludeBox::Gains).checked && wb.includeBox(IncludeBox::Offsets).checked
                && wb.includeBox(IncludeBox::MuSigma).checked);

    struct Step {
        IncludeBox box;
        bool tick;
        bool baselineTime; // every box unticked
    };
    // The steps build on each other. Ticked after each one are gains and offsets, then offsets
    // alone, then nothing, then gains alone. Only the third leaves every box empty, so only there
    // does the baseline's time return.
    const Step steps[] = {
        {IncludeBox::MuSigma, false, false}, // today's gains and offsets stay: so does today's date
        {IncludeBox::Gains, false, false},
        {IncludeBox::Offsets, false, true},
        {IncludeBox::Gains, true, false},
    };
    for (const Step& k : steps) {
        SCOPED_TRACE(static_cast<int>(k.box) * 10 + (k.tick ? 1 : 0));
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        wb.setIncludeBox(k.box, k.tick);
        ASSERT_EQ(wb.includeBox(k.box).checked, k.tick);
        if (k.baselineTime)
            EXPECT_EQ(wb.RevisedCal().CalTime, baselineTime);
        else
            EXPECT_GE(wb.RevisedCal().CalTime, before);
    }
    // The gains were unticked and ticked again on the way here. That the measured 7.5 is back
    // shows that unticking takes a value out of the revised calibration but does not discard the
    // measurement.
    EXPECT_DOUBLE_EQ(wb.RevisedCal().gain(0, 2), 7.5);
}

TEST_F(WorkbenchTest, UntickingOverAHandEditAsksAndCancelPutsTheBoxBackWithoutASecondQuestion)
{
    CalWorkbench& wb = open();
    wb.NewCal().Copy(wb.BaselineCal());
    wb.MeasuredChannels() = MergeChannels{}; // every channel measured
    wb.NewCal().setGain(0, 2, 7.5);
    wb.NewCal().setDarkOffset(0, 1, 11);
    wb.GainDataCollected = wb.OffsetDataCollected = true;
    wb.MarkGainDataState();
    ASSERT_TRUE(wb.includeBox(IncludeBox::Gains).checked);
    ASSERT_DOUBLE_EQ(wb.RevisedCal().gain(0, 2), 7.5);

    SessionEditor& editor = revisedEditor();
    // The edit is at gain 3 while the measured value is at gain 2, so the checks can follow the
    // two separately: Cancel must keep both, and "Yes" must bring the baseline's value back over
    // the edit.
    editor.type(CalField::Gain3, QStringLiteral("9.25"));
    ASSERT_TRUE(editor.saveChangesToSourceCal());
    const double edited = wb.RevisedCal().gain(0, 3);
    ASSERT_DOUBLE_EQ(edited, 9.25);

    ui.queueAnswer(-1); // Cancel
    // Changing a box rebuilds the revised calibration from the baseline and the measured data,
    // which would wipe out the typed value, hence the question. After Cancel the box is ticked
    // again; putting it back must not count as another change, so exactly one question is
    // expected.
    wb.setIncludeBox(IncludeBox::Gains, false);
    EXPECT_EQ(ui.questions(), QStringList{QStringLiteral("Selecting different calibration data will overwrite changes you "
                                                         "manually typed into the revised calibration.  Proceed?")});
    EXPECT_TRUE(wb.includeBox(IncludeBox::Gains).checked);
    EXPECT_DOUBLE_EQ(wb.RevisedCal().gain(0, 3), edited);
    EXPECT_DOUBLE_EQ(wb.RevisedCal().gain(0, 2), 7.5);

    // "Yes": the baseline's gains replace the edit.
    ui.clear();
    ui.queueAnswer(1);
    wb.setIncludeBox(IncludeBox::Gains, false);
    EXPECT_EQ(ui.questions().size(), 1);
    EXPECT_FALSE(wb.includeBox(IncludeBox::Gains).checked);
    EXPECT_DOUBLE_EQ(wb.RevisedCal().gain(0, 3), wb.BaselineCal().gain(0, 3));
}

TEST_F(WorkbenchTest, GainsWithoutOffsetsWaitMarkedUntilOffsetsArrive)
{
    CalWorkbench& wb = open();
    wb.NewCal().Copy(wb.BaselineCal());
    wb.MeasuredChannels() = MergeChannels{}; // every channel measured
    wb.NewCal().setGain(1, 2, 3.5);
    wb.GainDataCollected = true;
    wb.MarkGainDataState();
    // Held by reference, so the checks after the second MarkGainDataState() see the changed box
    // without fetching it again.
    const IncludeBoxState& gains = wb.includeBox(IncludeBox::Gains);
    EXPECT_EQ(gains.caption, QStringLiteral("Gains*"));
    EXPECT_FALSE(gains.enabled);
    EXPECT_FALSE(gains.checked);
    EXPECT_TRUE(wb.gainNoteVisible());
    // Until the offsets arrive the gains are collected but not merged, and the revised calibration
    // still has the baseline's. The asterisk and the note tell the operator why the box cannot be
    // ticked.
    EXPECT_DOUBLE_EQ(wb.RevisedCal().gain(1, 2), wb.BaselineCal().gain(1, 2));

    wb.OffsetDataCollected = true;
    // The gains were flagged by the first call and nothing new is said about them here. The
    // offsets alone release the box, and the gains that waited are ticked and merged in the same
    // call.
    wb.MarkGainDataState();
    EXPECT_EQ(gains.caption, QStringLiteral("Gains"));
    EXPECT_TRUE(gains.enabled);
    EXPECT_TRUE(gains.checked);
    EXPECT_FALSE(wb.gainNoteVisible());
    EXPECT_DOUBLE_EQ(wb.RevisedCal().gain(1, 2), 3.5);
}

TEST_F(WorkbenchTest, ThePolynomialSigmaAlwaysComesFromTheBaseline)
{
    CalWorkbench& wb = open();
    wb.NewCal().Copy(wb.BaselineCal());
    wb.MeasuredChannels() = MergeChannels{}; // every channel measured
    wb.NewCal().setSigma(0, 1, 0.123);
    wb.NewCal().setMu(0, 0, 0.777);
    wb.MuDataCollected = true;
    wb.MarkGainDataState();
    // The pair shows that the merge was made and what it left out: mu takes the measured 0.777,
    // while the sigma of 0.123, set in the same new calibration, stays behind. Without the first
    // check an empty merge would pass as well.
    EXPECT_DOUBLE_EQ(wb.RevisedCal().Mu(0), wb.NewCal().Mu(0));
    EXPECT_DOUBLE_EQ(wb.RevisedCal().Sigma(0, 1), wb.BaselineCal().Sigma(0, 1));
}

// ---- Baseline from a file ----------------------------------------------------------------------

TEST_F(WorkbenchTest, AFileOfAnotherTypeIsRefusedWhileConnectedKeepingHandEdits)
{
    CalWorkbench& wb = open();
    SessionEditor& editor = revisedEditor();
    editor.type(CalField::Mu, QStringLiteral("0.5"));
    ASSERT_TRUE(editor.saveChangesToSourceCal());
    // Read back from the calibration, not repeated as a literal, so the later check compares with
    // what the commit really stored.
    const double edited = wb.RevisedCal().Mu(0);

    ui.queueFile(calFixture("merlin"));
    wb.fromFileClicked();
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("The selected calibration file cannot be loaded because it is for "
                                                      "a Merlin, but a Brillon-6 is connected.")});
    // The type is checked before anything else. The operator is not asked about losing the hand
    // edits for a file that would be refused anyway, and both calibrations stay as they were.
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_DOUBLE_EQ(wb.RevisedCal().Mu(0), edited);
    EXPECT_EQ(wb.BaselineCal().SourceFile(), calFixture("brillon6"));
}

TEST_F(WorkbenchTest, AFileOfAnotherSerialIsOfferedQuotingBoth)
{
    CalWorkbench& wb = open();
    QTemporaryDir dir;
    CalibrationDataClass other;
    other.Copy(wb.BaselineCal());
    // The serial number is the only thing changed in the copy, so the type check passes and only
    // the question about the serial number can come up.
    other.SerialNum = QStringLiteral("B6-0999");
    const QString path = dir.filePath(QStringLiteral("other.cal"));
    ASSERT_TRUE(SaveAsFile(other, path));

    ui.queueFile(path);
    ui.queueAnswer(-1);
    wb.fromFileClicked();
    ASSERT_EQ(ui.questions().size(), 1);
    EXPECT_EQ(ui.questions().front(), QStringLiteral("The serial number of the file (B6-0999) does not match that of the "
                                                     "connected instrument (")
                                          + WindowRecords(kSlot).SerialNumber + QStringLiteral(").  Use it anyway?"));
    // After "No" the baseline still names its old file. The same file is then offered again and
    // accepted, which shows that the refusal left nothing behind that would block it.
    EXPECT_EQ(wb.BaselineCal().SourceFile(), calFixture("brillon6"));

    ui.clear();
    ui.queueFile(path);
    ui.queueAnswer(1);
    wb.fromFileClicked();
    EXPECT_EQ(wb.BaselineCal().SourceFile(), path);
    EXPECT_EQ(wb.BaselineCal().SerialNum, QStringLiteral("B6-0999"));
    EXPECT_EQ(wb.sourceLabel(), QStringLiteral("File \"other.cal\""));
}

TEST_F(WorkbenchTest, NotConnectedAnyFileLoadsAndADamagedOneChangesNothing)
{
    // With no instrument connected there is no type or serial number to compare with, so a Merlin
    // file may replace a Brillon-6 baseline. The revised calibration has to take the new type
    // along with it.
    CalWorkbench& wb = open("brillon6", false);
    ui.queueFile(calFixture("merlin"));
    wb.fromFileClicked();
    EXPECT_TRUE(ui.errors().isEmpty());
    EXPECT_EQ(wb.BaselineCal().SourceFile(), calFixture("merlin"));
    EXPECT_EQ(wb.RevisedCal().DeviceType, wb.BaselineCal().DeviceType);

    const QString serial = wb.BaselineCal().SerialNum;
    ui.queueFile(calFixture("damaged"));
    wb.fromFileClicked();
    ASSERT_FALSE(ui.errors().isEmpty());
    // Only the last message is compared, since reading the damaged file may have reported
    // something of its own before. The baseline must be untouched, so a file has to be read in
    // full before it replaces anything.
    EXPECT_EQ(ui.errors().back(), QStringLiteral("The file could not be loaded."));
    EXPECT_EQ(wb.BaselineCal().SourceFile(), calFixture("merlin"));
    EXPECT_EQ(wb.BaselineCal().SerialNum, serial);

    ui.clear();
    ui.queueFile(QStringLiteral("/nonexistent/gone.cal"));
    wb.fromFileClicked();
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("Could not find '/nonexistent/gone.cal'")});
}

TEST_F(WorkbenchTest, FromInstrumentOffersToSaveTheWindowsOwnChangesFirst)
{
    CalWorkbench& wb = open();
    CalibrationDataClass inInstrument;
    inInstrument.Copy(WindowRecords(kSlot).calibration());
    // A calibration that comes from an instrument has no file name. The changed mu below makes it
    // possible to see that the baseline was really replaced by what was read.
    inInstrument.setSourceFileName(QString());
    inInstrument.setMu(1, 0, 0.333);
    host.readCalibration = &inInstrument;

    // -1 cancels the question about the owner window's own changes, so there is no reconnect. With
    // 0 the changes are not saved but the reading goes on.
    host.promptAnswer = -1;
    wb.fromInstrumentClicked();
    EXPECT_EQ(host.saveQuestions, 1);
    EXPECT_EQ(host.reconnects, 0);

    host.promptAnswer = 0;
    wb.fromInstrumentClicked();
    EXPECT_EQ(host.reconnects, 1);
    EXPECT_DOUBLE_EQ(wb.BaselineCal().Mu(1), 0.333);
    // The revised calibration follows the new baseline at once, as no measured data are ticked in.
    EXPECT_DOUBLE_EQ(wb.RevisedCal().Mu(1), 0.333);
    EXPECT_EQ(wb.sourceLabel(), QStringLiteral("Brillon-6 ") + inInstrument.SerialNum);
}

// ---- Storing ----------------------------------------------------------------------------------

TEST_F(WorkbenchTest, ToFileSavesAndACancelLeavesTheLabel)
{
    CalWorkbench& wb = open();
    // No path has been set on the fake owner yet, which stands for a cancelled dialog. Neither the
    // label nor the saved flag may change.
    wb.toFileClicked(); // cancelled
    EXPECT_EQ(wb.destLabel(), QStringLiteral("Not saved"));
    EXPECT_FALSE(wb.RevisedCalSaved);

    QTemporaryDir dir;
    host.saveTo = dir.filePath(QStringLiteral("revised.cal"));
    wb.toFileClicked();
    EXPECT_EQ(wb.destLabel(), QStringLiteral("File \"revised.cal\""));
    EXPECT_TRUE(wb.RevisedCalSaved);
    EXPECT_TRUE(QFile::exists(host.saveTo));
}

TEST_F(WorkbenchTest, SavingOverTheBaselinesFileReloadsTheBaselineFromIt)
{
    owner("brillon6", true);
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("base.cal"));
    // The test saves over its own baseline, so it works on a temporary copy and leaves the shared
    // fixture alone. For the same reason open() is not used: it would load the workbench from the
    // fixture's path.
    ASSERT_TRUE(QFile::copy(calFixture("brillon6"), copy));
    ASSERT_TRUE(WindowRecords(kSlot).calibration().setSourceFile(copy));
    bench = std::make_unique<CalWorkbench>(host);
    ASSERT_TRUE(bench->load(kSlot));
    CalWorkbench& wb = *bench;

    SessionEditor& editor = revisedEditor();
    // Typed and not committed, so saving must collect the text from the open editor first. 0.625
    // is 5/8 and exact in binary, so it can be compared after the trip through the file.
    editor.type(CalField::Mu, QStringLiteral("0.625"));
    host.saveTo = copy;
    wb.toFileClicked();
    EXPECT_DOUBLE_EQ(wb.BaselineCal().Mu(0), 0.625);
    EXPECT_DOUBLE_EQ(wb.RevisedCal().Mu(0), 0.625);
    // Baseline and revised calibration now hold the same values again, so the revised one no
    // longer counts as changed.
    EXPECT_EQ(wb.RevisedCal().Changed, 0);
}

struct IdentityCase {
    const char* name;
    bool configuration;
    bool identification;
    // The word the question is expected to use; null means that nothing differs and no question is
    // expected.
    const char* word;
};

class WorkbenchIdentity : public WorkbenchTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(WorkbenchIdentity, ToInstrumentNamesWhatDiffersFromTheConnectedInstrument)
{
    const IdentityCase& c = GetParam();
    CalWorkbench& wb = open();
    // What the connected instrument reported differs from the revised calibration.
    CalibrationDataClass& reported = WindowRecords(kSlot).calibration();
    // The changes go into the window's record after the workbench has loaded. The revised
    // calibration was taken before and keeps the old values, so the two now differ in just what
    // the case asks for.
    if (c.configuration)
        reported.setName(0, QStringLiteral("999nm"));
    if (c.identification)
        reported.SerialNum = QStringLiteral("B6-7777");
    // Queued in every case. When nothing differs the question never comes, the answer stays unused
    // and the calibration is sent.
    ui.queueAnswer(-1);
    wb.toInstrumentClicked();
    if (!c.word) {
        EXPECT_TRUE(ui.questions().isEmpty());
        EXPECT_EQ(host.sends, 1);
        // The "same" case ends here, as the checks below are for a question that was answered with
        // "No".
        return;
    }
    EXPECT_EQ(ui.questions(), QStringList{QStringLiteral("The ") + QLatin1String(c.word)
                                          + QStringLiteral(" information of the instrument does not match that "
                                                           "indicated in the calibration file.  Are you sure you want "
                                                           "to load it?")});
    EXPECT_EQ(host.sends, 0);
}

INSTANTIATE_TEST_SUITE_P(Wordings, WorkbenchIdentity,
                         ::testing::Values(IdentityCase{"same", false, false, nullptr},
                                           IdentityCase{"both", true, true, "configuration and identifying"},
                                           IdentityCase{"configuration", true, false, "configuration"},
                                           IdentityCase{"identification", false, true, "identifying"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkbenchTest, ToInstrumentAsksACombinedInstrumentAboutPermanenceAndReportsANonPermanentStore)
{
    CalWorkbench& wb = open("merlin");
    ui.queueAnswer(-1);
    wb.toInstrumentClicked();
    EXPECT_EQ(ui.questions(), QStringList{QStringLiteral("Load the calibration data permanently into the instrument?")});
    EXPECT_EQ(host.sends, 0);

    ui.clear();
    ui.queueAnswer(1);
    // The operator asks for a permanent store, but the instrument reports that it was not. The
    // label and the saved flag follow the report, not the wish, so the revised calibration still
    // counts as unsaved.
    host.sendPermanent = false;
    wb.toInstrumentClicked();
    EXPECT_EQ(host.sends, 1);
    EXPECT_EQ(wb.destLabel(), QStringLiteral("Merlin (not permanent)"));
    EXPECT_FALSE(wb.RevisedCalSaved);

    ui.queueAnswer(1);
    host.sendPermanent = true;
    wb.toInstrumentClicked();
    EXPECT_EQ(wb.destLabel(), QStringLiteral("Merlin"));
    EXPECT_TRUE(wb.RevisedCalSaved);
}

TEST_F(WorkbenchTest, ACalibrationReadBackAfterAStoreIsNoUnsavedWork)
{
    CalWorkbench& wb = open("merlin");
    ui.queueAnswer(1); // permanently
    wb.toInstrumentClicked();
    ASSERT_TRUE(wb.RevisedCalSaved);

    // The instrument reports the stored calibration in its own way: other values than the file's.
    CalibrationDataClass readBack;
    // Starts from what was really sent. The changes below are then the only differences between
    // the stored calibration and the one read back.
    readBack.Copy(host.sentCal);
    readBack.setSourceFileName(QString());
    readBack.Comment.clear();
    // A difference this small is enough for a plain comparison of values to see unsaved work. The
    // later closing passes without a question because a calibration just read from the instrument
    // counts as saved.
    readBack.setAPure(0, readBack.aPure(0) + 0.001f);
    host.readCalibration = &readBack;
    wb.fromInstrumentClicked();
    ASSERT_EQ(host.reconnects, 1);
    ASSERT_EQ(wb.BaselineCal().aPure(0), readBack.aPure(0));

    ui.clear();
    EXPECT_EQ(wb.PrepToClose(), 1);
    EXPECT_TRUE(ui.questions().isEmpty()) << ui.questions().join(QLatin1Char('\n')).toStdString();

    // What is typed after the read-back still counts.
    SessionEditor& editor = revisedEditor();
    editor.type(CalField::Comment, QStringLiteral("typed"));
    ASSERT_TRUE(editor.saveChangesToSourceCal());
    // Here 0 is used where other tests answer -1. Only a clear "Yes" lets the workbench close, so
    // this too gives -1.
    ui.queueAnswer(0);
    EXPECT_EQ(wb.PrepToClose(), -1);
    EXPECT_EQ(ui.questions(), QStringList{CalWorkbench::kUnsavedQuestion});
}

TEST_F(WorkbenchTest, ToInstrumentTakesWhatIsTypedInTheRevisedEditor)
{
    CalWorkbench& wb = open();
    SessionEditor& editor = revisedEditor();
    // Nothing commits this text by hand, so the click has to take it from the editor before
    // sending. 0.4375 is 7/16 and exact in binary, so the value sent can be compared directly.
    editor.type(CalField::Mu, QStringLiteral("0.4375"));
    wb.toInstrumentClicked();
    ASSERT_EQ(host.sends, 1);
    EXPECT_DOUBLE_EQ(host.sentCal.Mu(0), 0.4375);
    EXPECT_EQ(wb.destLabel(), QStringLiteral("Brillon-6"));
}

TEST_F(WorkbenchTest, TheEditorsShowTheWorkbenchsOwnCalibrationsAndHelpFollowsTheTab)
{
    CalWorkbench& wb = open();
    wb.viewBaselineClicked();
    ASSERT_EQ(editors.size(), 1u);
    // The addresses are compared, not the values: an editor on a copy would show the same numbers,
    // but its edits would never reach the workbench.
    EXPECT_EQ(editors[0]->session.source(), &wb.BaselineCal());
    EXPECT_EQ(editors[0]->caption, QStringLiteral("Baseline Calibration"));
    EXPECT_TRUE(editors[0]->readOnly);
    wb.viewRevisedClicked();
    ASSERT_EQ(editors.size(), 2u);
    EXPECT_EQ(editors[1]->session.source(), &wb.RevisedCal());
    EXPECT_FALSE(editors[1]->readOnly);
    // A second click brings the same window forward.
    wb.viewRevisedClicked();
    EXPECT_EQ(editors.size(), 2u);
    // Two editors in the list and two shows of the second one: the second click used the existing
    // window again.
    EXPECT_EQ(editors[1]->shown, 2);

    wb.helpClicked();
    EXPECT_EQ(host.help, QStringList{QStringLiteral("aboutLoadStore.htm")});
    EXPECT_EQ(CalWorkbench::helpPage(WorkbenchTab::Gains), QStringLiteral("aboutGains.htm"));
    EXPECT_EQ(CalWorkbench::helpPage(WorkbenchTab::DarkOffsets), QStringLiteral("aboutOffsets.htm"));
    EXPECT_EQ(CalWorkbench::helpPage(WorkbenchTab::Mu), QStringLiteral("aboutMus.htm"));
}

struct ChannelCase {
    const char* fixture;
    int32_t parts;
    const char* channels;
};

class WorkbenchChannels : public WorkbenchTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(WorkbenchChannels, AProcedureShowsTheCurvesItMeasures)
{
    const ChannelCase& c = GetParam();
    // Opened without a connection, which shows that choosing the curves does not depend on an
    // instrument.
    CalWorkbench& wb = open(c.fixture, false);
    wb.TurnOnGraphChannels(c.parts);
    EXPECT_EQ(host.channels, QLatin1String(c.channels));
}

// For mu and gain the Brillon-6 shows its six optical channels and turns 6 and 7 off, while
// offsets are measured on all eight. The Merlin's lists are shorter, and its mu run leaves curves
// 1 and 2 unmentioned where the offset run turns them off.
INSTANTIATE_TEST_SUITE_P(
    Procedures, WorkbenchChannels,
    ::testing::Values(ChannelCase{"brillon6", CalCategory::Mu, "0+ 1+ 2+ 3+ 4+ 5+ 6- 7- "},
                      ChannelCase{"brillon6", CalCategory::Gain, "0+ 1+ 2+ 3+ 4+ 5+ 6- 7- "},
                      ChannelCase{"brillon6", CalCategory::Offset, "0+ 1+ 2+ 3+ 4+ 5+ 6+ 7+ "},
                      ChannelCase{"merlin", CalCategory::Offset, "0+ 1- 2- "},
                      ChannelCase{"merlin", CalCategory::Mu, "0+ "}),
    [](const auto& info) {
        // GoogleTest needs a different name for each case. The fixture's name repeats in this
        // table, so the number of the category is added to it.
        return std::string(info.param.fixture) + "_" + std::to_string(info.param.parts);
    });

} // namespace workbench_test

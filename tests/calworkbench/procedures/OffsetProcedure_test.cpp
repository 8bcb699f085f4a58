// The dark-offset procedure played headless: a workbench loaded on a connected owner, a scripted
// instrument that answers each sample request with its dark levels at the gain it was last set
// to (plus a count of noise either way), a clock that moves only while the procedure waits, and
// a scripted operator. Covers the commands of each gain, the sampling's stop rule and its
// questions, the offsets stored, and Quit and Undo.
#include "TempSettings.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "FakeOwnerWindow.h"
#include "calworkbench/procedures/FakeOffsetInstrument.h"
#include "calworkbench/procedures/OffsetProcedure.h"
#include "calworkbench/procedures/WorkbenchSlot.h"
#include "calworkbench/workbench/Workbench.h"
#include "calworkbench/workbench/WorkbenchLine.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/StringQueue.h"
#include "foundation/Wait.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace qm;

namespace offset_procedure_test {

using namespace qm::test;

// One slot serves every test here. The link and the window record are looked up by this number and
// live outside the fixture, so SetUp and TearDown must both reset them or one test's state would
// reach the next.
constexpr int kSlot = 4;

// Members are destroyed in reverse order of declaration, but TearDown drops the procedure and the
// workbench earlier, while the slot is still set up. The body of a test can call SetUp and
// TearDown itself to get a fresh slot for each case of a table.
class OffsetProcedureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default locale belongs to the whole process. It is saved before it is replaced, so
        // that TearDown can put it back, and fixed to US English so that text formatted through it
        // does not depend on the machine.
        savedLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        test::OpenWorkbenchSlot(kSlot, clock, ui);
    }
    void TearDown() override
    {
        // The procedure was built on *bench, and the workbench was loaded on the slot, so they go
        // in that order and before the slot is closed. Both resets do nothing on a null pointer,
        // so a test that never called open() can be torn down too.
        procedure.reset();
        bench.reset();
        test::CloseWorkbenchSlot(kSlot);
        QLocale::setDefault(savedLocale_);
    }

    // A connected owner with the fixture's calibration; for the six-channel sensor channel 0
    // excites the fluorescence receiver 6 and channel 7 is virtual (excited through 6).
    OffsetProcedure& open(const char* fixture = "brillon6")
    {
        // The names are wrapped so that their text is compared, not the addresses of two C
        // strings. Any name other than "merlin" gets the six-channel file.
        const QString path = QLatin1String(fixture) == QLatin1String("merlin")
                                 ? test::dataPath(QStringLiteral("datafiles/data/merlin.cal"))
                                 : test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"));
        EXPECT_TRUE(ConnectOffsetOwner(kSlot, path));
        WindowRecord& rec = WindowRecords(kSlot);
        // The scripted instrument takes its family from the file just read. The exchange does not:
        // it stays at TypeBrillon6 until a test calls setInstType, which has to happen before
        // start() when a run is to follow the Merlin rules.
        instrument.merlin = rec.calibration().DeviceType == TypeMerlin;
        rec.SerialNumber = rec.calibration().SerialNum;
        bench = std::make_unique<CalWorkbench>(host);
        EXPECT_TRUE(bench->load(kSlot));
        // The workbench must exist and be loaded by now, because the procedure takes a reference
        // to it. Assigning here also destroys a procedure left from an earlier open().
        procedure = std::make_unique<OffsetProcedure>(*bench, instrument.window);
        // From here on the procedure talks through the fixture's exchange, and so to the scripted
        // instrument and its transcript. Without it the run would not reach the replies the tests
        // script.
        procedure->useExchange(&exchange);
        procedure->layOutGrid();
        return *procedure;
    }

    // The transcript from the first sight of `from` up to (not including) the next `to` after it.
    QStringList between(const QString& from, const QString& to, int occurrence = 0) const
    {
        int start = -1;
        // The occurrence counts from 0, and seen goes up only on a match because && stops at the
        // first false operand. With the entries A, x, A, y and from = A, occurrence 1 starts at
        // index 2.
        for (int i = 0, seen = 0; i < instrument.transcript.size(); ++i)
            if (instrument.transcript[i] == from && seen++ == occurrence) {
                start = i;
                break;
            }
        // An entry that is not found gives an empty list, so callers check the size before they
        // index into the result.
        if (start < 0)
            return {};
        QStringList out;
        for (int i = start; i < instrument.transcript.size(); ++i) {
            // The start itself is skipped, which lets from and to be the same text: this is how a
            // run is cut into one piece per gain. When no further match follows, the piece runs to
            // the end of the transcript, as it does for the last gain.
            if (i > start && instrument.transcript[i] == to)
                break;
            out << instrument.transcript[i];
        }
        return out;
    }

    test::TempSettings settings;
    FakeWaitClock clock;
    ScriptedInteraction ui;
    FakeOwnerWindow host;
    // The instrument holds on to the clock and the exchange to the instrument. Members are
    // initialised in the order they are declared, so these three must keep their order.
    OffsetInstrument instrument{clock};
    WorkbenchExchange exchange{instrument, TypeBrillon6};
    std::unique_ptr<CalWorkbench> bench;
    std::unique_ptr<OffsetProcedure> procedure;

private:
    QLocale savedLocale_;
};

// Eight channels give 8 * 5 + 1 = 41 rows and one channel gives 1 * 5 + 1 = 6. The Merlin lacks
// the last two columns, "Nom" and "Fl Dark".
TEST_F(OffsetProcedureTest, TheGridHasTheFamilysColumnsAndFiveRowsPerChannel)
{
    struct Case {
        const char* fixture;
        QStringList headings;
        int rows;
        // Left empty when the case makes no claim about the first channel's name; the check below
        // is then skipped.
        QString firstName;
    };
    const Case cases[] = {
        {"brillon6",
         {"Channel", "Gain", "Signal", "N", "Uncert", "Dark", "Nom", "Fl Dark"},
         8 * 5 + 1,
         QStringLiteral("bb412")},
        {"merlin", {"Channel", "Gain", "Signal", "N", "Uncert", "Dark"}, 1 * 5 + 1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // GoogleTest builds the fixture once for the whole test, so each case closes the slot and
        // opens it again by hand. TearDown has to come first: otherwise SetUp would save the US
        // locale as the one to restore. The framework's own TearDown then ends the last case.
        TearDown();
        SetUp();
        OffsetProcedure& p = open(c.fixture);
        EXPECT_EQ(p.grid().headings(), c.headings);
        ASSERT_EQ(p.grid().rows(), c.rows);
        if (!c.firstName.isEmpty()) {
            EXPECT_EQ(p.grid().cell(OffsetGrid::rowOf(0, 3), 0).text, c.firstName);
        }
        EXPECT_EQ(p.grid().cell(OffsetGrid::rowOf(0, 3), 1).text, QStringLiteral("3"));
        EXPECT_EQ(p.grid().cell(OffsetGrid::rowOf(0, 5), 1).text, QStringLiteral("5"));
    }
}

TEST_F(OffsetProcedureTest, ABrillon6RunSendsEachGainsCommandsAndStoresItsOffsets)
{
    OffsetProcedure& p = open();
    const CalibrationDataClass& windowCal = WindowRecords(kSlot).calibration();
    // start() returns only when the run is over. The waits inside it move the fake clock instead
    // of sleeping, so the results can be checked on the next line.
    p.start();

    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.message(), OffsetProcedure::kComplete);
    // Before the first gain: the repetition off, gain 1 and a sample that is thrown away.
    EXPECT_EQ(instrument.transcript.mid(0, 3),
              QStringList({"again,0,0\r", "[SETGAIN 1]", "[GETRAWSAMPLE]x1"}));
    for (int g = 1; g <= 5; ++g) {
        SCOPED_TRACE(g);
        const QString setGain = QStringLiteral("[SETGAIN %1]").arg(g);
        // Each gain opens with "fl,0\r", so piece g - 1 holds all of gain g. Entries 0 to 4 set up
        // the dark pass and entry 5 is its samples; 6 to 9 set up the pass with the excitation on
        // and entry 10 is its samples. That makes 11 at least, and gain 5 also carries whatever
        // follows the run.
        const QStringList gain = between(QStringLiteral("fl,0\r"), QStringLiteral("fl,0\r"), g - 1);
        ASSERT_GE(gain.size(), 11);
        EXPECT_EQ(gain.mid(0, 5), QStringList({"fl,0\r", setGain, "<mode 1 x3>", "[CLEARSAMPLE]", "[CLEARSAMPLE]"}));
        EXPECT_EQ(gain.mid(6, 4), QStringList({"fl,1\r", "<mode 3 x2>", "[CLEARSAMPLE]", "[CLEARSAMPLE]"}));
        // At least 16 samples in each pass.
        EXPECT_GE(gain[5].mid(15).toInt(), 16) << gain[5].toStdString();
        // Repeated sample requests are folded into one entry. The text "[GETRAWSAMPLE]x" is 15
        // characters long, so mid(15) leaves the count: "[GETRAWSAMPLE]x16" gives 16. Any other
        // entry would give 0 and fail.
        EXPECT_GE(gain[10].mid(15).toInt(), 16) << gain[10].toStdString();
    }

    const CalibrationDataClass& stored = bench->NewCal();
    for (int g = 1; g <= 5; ++g) {
        SCOPED_TRACE(g);
        for (int c = 0; c < 7; ++c) {
            EXPECT_EQ(stored.DarkOffset(c, g), darkLevel(c, g)) << c;
            EXPECT_EQ(stored.NomOffset(c, g), reportedOffset(c, g)) << c;
        }
        // The virtual channel is measured with the excitation on; channel 0 excites receiver 6.
        EXPECT_EQ(stored.DarkOffset(7, g), darkLevel(7, g));
        // The stored value is a sum, the rise seen with the excitation on plus the offset the
        // owner window's calibration already had. Comparing with the rise alone would fail
        // wherever that offset is not zero.
        EXPECT_EQ(stored.FlOffset(6, g), flRise(g) + windowCal.FlOffset(6, g));
    }
    // A completed run announces its data by itself: the box is enabled and ticked without the
    // operator, and the revised calibration already carries the measured offsets.
    EXPECT_TRUE(bench->OffsetDataCollected);
    EXPECT_TRUE(bench->includeBox(IncludeBox::Offsets).checked);
    EXPECT_TRUE(bench->includeBox(IncludeBox::Offsets).enabled);
    EXPECT_EQ(bench->RevisedCal().DarkOffset(2, 4), darkLevel(2, 4));
    EXPECT_EQ(bench->ProcessInProgress, CalProcess::None);
    EXPECT_TRUE(p.startEnabled());
    EXPECT_FALSE(p.quitEnabled());
    EXPECT_NE(p.darkStats(), nullptr);
    EXPECT_EQ(instrument.window.plots, 1);
    // A plus marks a curve that is shown. An offset run shows all eight channels, the two that are
    // not optical included.
    EXPECT_EQ(host.channels, QStringLiteral("0+ 1+ 2+ 3+ 4+ 5+ 6+ 7+ "));

    // The grid shows the last sample of each gain; the exciting channel's fluorescence offset
    // stands in its receiver's row.
    const OffsetGrid& grid = p.grid();
    EXPECT_EQ(grid.cell(OffsetGrid::rowOf(2, 4), OffsetGrid::DarkCol).text, QString::number(darkLevel(2, 4)));
    EXPECT_EQ(grid.cell(OffsetGrid::rowOf(2, 4), OffsetGrid::NomCol).text, QString::number(reportedOffset(2, 4)));
    EXPECT_EQ(grid.cell(OffsetGrid::rowOf(6, 2), OffsetGrid::FlDarkCol).text,
              QString::number(flRise(2) + windowCal.FlOffset(6, 2)));
    // Channels that receive no fluorescence have their "Fl Dark" cells greyed.
    int greyed = 0;
    for (int c = 0; c < 8; ++c)
        for (int g = 1; g <= 5; ++g) {
            const OffsetCellLook look = grid.cell(OffsetGrid::rowOf(c, g), OffsetGrid::FlDarkCol).look;
            // The expected look comes from the calibration, not from a list of channels, so the
            // test follows the fixture if its receivers change.
            EXPECT_EQ(look, windowCal.IsSharedReceiver(c) ? OffsetCellLook::Plain : OffsetCellLook::ButtonFace) << c;
            greyed += look == OffsetCellLook::ButtonFace ? 1 : 0;
        }
    EXPECT_EQ(grid.cell(OffsetGrid::rowOf(6, 1), OffsetGrid::FlDarkCol).look, OffsetCellLook::Plain);
    // One channel that is no receiver gives five greyed cells, one for each gain. With the check
    // on channel 6 above it, this makes sure the loop met both kinds of channel and did not pass
    // on one kind alone.
    EXPECT_GE(greyed, 5);
    EXPECT_EQ(grid.cell(OffsetGrid::rowOf(2, 4), OffsetGrid::UncertCol).look, OffsetCellLook::Plain);
}

TEST_F(OffsetProcedureTest, TheMergedOffsetsAreOnlyThoseMeasuredAndEveryOtherValueStaysTheBaselines)
{
    OffsetProcedure& p = open();
    p.start();
    ASSERT_EQ(p.message(), OffsetProcedure::kComplete);
    ASSERT_TRUE(bench->includeBox(IncludeBox::Offsets).checked);
    const CalibrationDataClass& revised = bench->RevisedCal();
    const CalibrationDataClass& baseline = bench->BaselineCal();
    for (int g = 1; g <= 5; ++g) {
        SCOPED_TRACE(g);
        // The eight channels measured, the virtual one with the excitation on.
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(revised.DarkOffset(c, g), darkLevel(c, g)) << c;
        // Only the excited receiver's fluorescence offset was measured.
        EXPECT_EQ(revised.FlOffset(6, g), flRise(g) + baseline.FlOffset(6, g));
        // This runs over every channel the calibration can hold, beyond the eight the instrument
        // has. Channel 6 is left out of the fluorescence check because it was measured; from
        // channel 8 on no offset was measured at all, so both kinds must equal the baseline's.
        for (int c = 0; c < CalibrationDataClass::kLinkedChannels; ++c) {
            if (c != 6) {
                EXPECT_EQ(revised.FlOffset(c, g), baseline.FlOffset(c, g)) << c;
            }
            if (c >= 8) {
                EXPECT_EQ(revised.DarkOffset(c, g), baseline.DarkOffset(c, g)) << c;
                EXPECT_EQ(revised.NomOffset(c, g), baseline.NomOffset(c, g)) << c;
            }
        }
    }
    // A literal is used because the comparisons above would also pass if baseline and revised
    // calibration had been altered alike.
    EXPECT_EQ(revised.FlOffset(0, 3), 513); // as the baseline's file has it
}

TEST_F(OffsetProcedureTest, AMerlinGetsNoFluorescenceOrModeCommands)
{
    OffsetProcedure& p = open("merlin");
    // The fixture's exchange is built for a Brillon-6, so the family is switched before the run
    // starts. The missing commands below depend on it.
    exchange.setInstType(TypeMerlin);
    p.start();
    EXPECT_EQ(p.message(), OffsetProcedure::kComplete);
    for (const QString& s : instrument.transcript) {
        EXPECT_FALSE(s.startsWith(QLatin1String("fl,"))) << s.toStdString();
        EXPECT_FALSE(s.startsWith(QLatin1String("again"))) << s.toStdString();
        EXPECT_FALSE(s.startsWith(QLatin1String("<mode 3"))) << s.toStdString();
    }
    for (int g = 1; g <= 5; ++g)
        EXPECT_EQ(bench->NewCal().DarkOffset(0, g), darkLevel(0, g)) << g;
    EXPECT_EQ(p.grid().columns(), 6);
}

TEST_F(OffsetProcedureTest, EachGainTakesSixteenSamplesAndFiveSecondsAtLeast)
{
    OffsetProcedure& p = open("merlin");
    exchange.setInstType(TypeMerlin);
    // Quick replies: sixteen samples take well under five seconds.
    instrument.replyMs = 10;
    // Both maps are keyed by gain. The first is written once per gain and the second on every
    // request, so their difference is the time that gain spent asking for samples.
    std::map<int, qint64> firstAt;
    std::map<int, qint64> lastAt;
    instrument.onRequest = [&](int) {
        if (!firstAt.count(instrument.gain))
            firstAt[instrument.gain] = clock.nowMs();
        lastAt[instrument.gain] = clock.nowMs();
    };
    p.start();
    for (int g = 1; g <= 5; ++g) {
        SCOPED_TRACE(g);
        // With quick replies the count alone would end a gain at sixteen, so more than sixteen
        // requests show that the time rule kept it going. The limit of 4800 ms below leaves 200 ms
        // for the last sample, which is asked for before the five seconds are up.
        EXPECT_GT(instrument.requestsAtGain[g], 16);
        // The last request goes out before five seconds are up, less than one sample before.
        EXPECT_GE(lastAt[g] - firstAt[g], 4800);
        EXPECT_EQ(bench->NewCal().DarkOffset(0, g), darkLevel(0, g));
    }
}

TEST_F(OffsetProcedureTest, QuitDuringGainThreeStoresNothing)
{
    OffsetProcedure& p = open();
    // The value is read before the run and not assumed, since the new calibration may start with
    // anything. Channel 1 at gain 1 is chosen because that gain is finished by the time the Quit
    // comes.
    const int before = bench->NewCal().DarkOffset(1, 1);
    instrument.onRequest = [&](int atGain) {
        if (instrument.gain == 3 && atGain == 5)
            p.quit();
    };
    p.start();
    EXPECT_EQ(p.message(), OffsetProcedure::kInterrupted);
    EXPECT_EQ(bench->NewCal().DarkOffset(1, 1), before);
    EXPECT_FALSE(bench->OffsetDataCollected);
    EXPECT_FALSE(bench->includeBox(IncludeBox::Offsets).checked);
    EXPECT_EQ(p.darkStats(), nullptr);
    // Gains 1 and 2 were complete, yet nothing of them is stored: results go into the new
    // calibration only when the whole run finishes. The instrument stays at gain 3, and the raw
    // data question is not asked.
    EXPECT_EQ(instrument.gain, 3);
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_EQ(bench->ProcessInProgress, CalProcess::None);
    EXPECT_TRUE(p.startEnabled());
}

TEST_F(OffsetProcedureTest, UndoDuringGainThreesSetUpRepeatsItsCommandsBeforeSampling)
{
    OffsetProcedure& p = open();
    // The repeat passes through the same mode sequence at the same gain. Without this flag it
    // would ask for another undo each time and the run would never end.
    bool undone = false;
    instrument.onModeSequence = [&](bool flag) {
        if (!flag && instrument.gain == 3 && !undone) {
            undone = true;
            p.undo();
        }
    };
    p.start();
    EXPECT_EQ(p.message(), OffsetProcedure::kComplete);
    const QStringList first = between(QStringLiteral("[SETGAIN 3]"), QStringLiteral("[SETGAIN 3]"));
    // The undo arrives during the mode sequence. The two clears still go out, but no samples
    // follow them: the next entry is the "fl,0\r" that opens the gain again.
    EXPECT_EQ(first, QStringList({"[SETGAIN 3]", "<mode 1 x3>", "[CLEARSAMPLE]", "[CLEARSAMPLE]", "fl,0\r"}));
    // Occurrence 1 is the second "[SETGAIN 3]", the repeat. Its piece has five entries because
    // this time the samples are taken before "fl,1\r" begins the second pass.
    const QStringList again = between(QStringLiteral("[SETGAIN 3]"), QStringLiteral("fl,1\r"), 1);
    ASSERT_EQ(again.size(), 5);
    EXPECT_EQ(again.mid(0, 4), QStringList({"[SETGAIN 3]", "<mode 1 x3>", "[CLEARSAMPLE]", "[CLEARSAMPLE]"}));
    EXPECT_TRUE(again[4].startsWith(QLatin1String("[GETRAWSAMPLE]x")));
    EXPECT_EQ(bench->NewCal().DarkOffset(3, 3), darkLevel(3, 3));
}

TEST_F(OffsetProcedureTest, UndoWhileSamplingMeasuresTheGainAgainFromItsCommands)
{
    OffsetProcedure& p = open("merlin");
    exchange.setInstType(TypeMerlin);
    instrument.onRequest = [&](int atGain) {
        // No flag is needed here: the request count of a gain runs on through the repeat, so the
        // seventh request comes once. The two "[SETGAIN 2]" entries checked below confirm a single
        // repeat.
        if (instrument.gain == 2 && atGain == 7)
            p.undo();
    };
    p.start();
    EXPECT_EQ(p.message(), OffsetProcedure::kComplete);
    EXPECT_EQ(instrument.transcript.count(QStringLiteral("[SETGAIN 2]")), 2);
    EXPECT_EQ(bench->NewCal().DarkOffset(0, 2), darkLevel(0, 2));
}

TEST_F(OffsetProcedureTest, TheTwoMinuteQuestionReturnsTwoMinutesAfterContinue)
{
    OffsetProcedure& p = open("merlin");
    exchange.setInstType(TypeMerlin);
    // A limit that the noise never gets under.
    bench->settings().set(CalSetting::OffsetMaxUncertainty, 0.001f);
    std::vector<qint64> askedAt;
    ui.onAsk = [&](const QString& q) {
        if (q.startsWith(QLatin1String("Maximum uncertainty is still ")))
            askedAt.push_back(clock.nowMs());
        // The Quit is given while the second question is still open, and the queued Accept answers
        // it afterwards. The run must still end as interrupted, so the Quit outweighs the answer.
        if (askedAt.size() == 2)
            p.quit();
    };
    ui.queueAnswer(1);  // Continue
    ui.queueAnswer(-1); // Accept (after the Quit)
    p.start();
    ASSERT_EQ(askedAt.size(), 2u);
    EXPECT_GT(askedAt[0], 120000);
    // The second interval is measured from the first question, which is answered at once. More
    // than 120000 ms shows that Continue starts a new two-minute wait, and less than 121000 ms
    // that the question is not late by more than a second.
    EXPECT_GT(askedAt[1] - askedAt[0], 120000);
    EXPECT_LT(askedAt[1] - askedAt[0], 121000);
    const QString q = ui.questions().front();
    EXPECT_TRUE(q.endsWith(QLatin1String(" samples. Would you like to continue sampling, reset the current statistics "
                                          "and start this step again,  or accept the current measurements?")))
        << q.toStdString();
    EXPECT_EQ(p.message(), OffsetProcedure::kInterrupted);
}

TEST_F(OffsetProcedureTest, StartOverAndAcceptEndTheStepAsTheyShould)
{
    OffsetProcedure& p = open("merlin");
    exchange.setInstType(TypeMerlin);
    bench->settings().set(CalSetting::OffsetMaxUncertainty, 0.001f);
    int counted = 0;
    ui.onAsk = [&](const QString& q) {
        // Overwritten at each such question, so after the run it holds the request count of the
        // last gain that was asked about.
        if (q.startsWith(QLatin1String("Maximum uncertainty is still ")))
            counted = instrument.requestsAtGain[instrument.gain];
    };
    // Start Over at gain 1 begins its statistics again; every later question is accepted.
    ui.queueAnswer(0);
    // This answers whatever has no queued answer: the repeated question at gain 1, those of gains
    // 2 to 5, and the raw data question at the end.
    ui.defaultAnswer = -1;
    p.start();
    EXPECT_EQ(p.message(), OffsetProcedure::kComplete);
    // Gain 1 was asked twice (once more after starting over), every other gain once.
    EXPECT_EQ(ui.questions().count(QStringLiteral("Offset measurements completed.  Store the raw data in a file? (The "
                                                  "raw data are for reference only, and are not needed in order to "
                                                  "complete the calibration).")),
              1);
    // Two questions at gain 1, one at each of the four other gains and one about the raw data make
    // seven.
    EXPECT_EQ(ui.questions().size(), 2 + 4 + 1);
    EXPECT_GT(counted, 16);
    EXPECT_EQ(bench->NewCal().DarkOffset(0, 5), darkLevel(0, 5));
}

TEST_F(OffsetProcedureTest, FourUnansweredRequestsBringTheQuestionAndYesStartsTheCountAgain)
{
    OffsetProcedure& p = open("merlin");
    exchange.setInstType(TypeMerlin);
    // Silent from the first request of gain 1's sampling for ten requests.
    int silentFrom = 0;
    instrument.answer = [&](int request) -> QString {
        // The sample thrown away before the first gain precedes any clear, so it is still
        // answered. The first request after a clear fixes where the silence begins, and from there
        // ten requests get an empty reply.
        if (instrument.transcript.contains(QStringLiteral("[CLEARSAMPLE]")) && silentFrom == 0)
            silentFrom = request;
        if (silentFrom != 0 && request < silentFrom + 10)
            return QString();
        return merlinRecord(instrument.gain, request);
    };
    std::vector<int> askedAfter;
    ui.onAsk = [&](const QString& q) {
        // Counting from the first silent request as 1, a question at request silentFrom + 3 is
        // recorded as 4. The ten split into 4, 4 and 2: after the second Yes only two more go
        // unanswered, too few for a third question.
        if (q == OffsetProcedure::notRespondingQuestion(TypeMerlin))
            askedAfter.push_back(instrument.requests - silentFrom + 1);
    };
    ui.queueAnswer(1);
    ui.queueAnswer(1);
    p.start();
    EXPECT_EQ(askedAfter, (std::vector<int>{4, 8}));
    EXPECT_EQ(OffsetProcedure::notRespondingQuestion(TypeMerlin),
              QStringLiteral("The Merlin is not responding.  Continue trying to communicate?"));
    EXPECT_EQ(p.message(), OffsetProcedure::kComplete);

    // Cancel ends the run, interrupted.
    instrument.answer = [](int) { return QString(); };
    ui.clear();
    ui.queueAnswer(-1);
    p.start();
    EXPECT_EQ(ui.questions().size(), 1);
    EXPECT_EQ(p.message(), OffsetProcedure::kInterrupted);
}

TEST_F(OffsetProcedureTest, ALineThatIsNotARecordIsNotCountedAndARecordWithoutCountsStopsTheRun)
{
    OffsetProcedure& p = open();
    instrument.answer = [&](int request) -> QString {
        // The first request at gain 1 is the sample thrown away before the run proper, so the
        // third falls into the dark pass. That sample and this reply are the two requests no table
        // counts, hence the 2 added in the check below.
        if (instrument.gain == 1 && instrument.requestsAtGain[1] == 3)
            return QStringLiteral("Unknown command");
        return brillonRecord(instrument.gain, instrument.flOn, request);
    };
    p.start();
    EXPECT_EQ(p.message(), OffsetProcedure::kComplete);
    // The reply that was not a record was asked for again and not counted: the gain's first pass
    // took one request more than it counted.
    EXPECT_EQ(p.offsetStats()[1].count() + 2, instrument.requestsAtGain[1] - p.flOffsetStats()[1].count());
    EXPECT_TRUE(ui.errors().isEmpty());

    // A normalised "*D" record has no counts to measure: one message and nothing stored.
    QString dRecord = QStringLiteral("*D0000000A12341234123412341234123412341234123422222222");
    // The record ends in a checksum: the character codes after the asterisk are added and the low
    // byte is written as two upper-case hex digits. A sum of 0x5A7 gives "A7" and 0x507 gives
    // "07". It has to be right so that the record is refused for its kind and not for being
    // garbled.
    int sum = 0;
    for (qsizetype i = 1; i < dRecord.size(); ++i)
        sum += dRecord[i].unicode();
    dRecord += QStringLiteral("%1").arg(sum & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    instrument.answer = [&](int) { return dRecord; };
    // The run before this one stored its offsets and set the flag. A value no sample would leave
    // behind shows afterwards whether the second run wrote anything.
    bench->NewCal().setDarkOffset(0, 1, 77);
    bench->OffsetDataCollected = false;
    p.start();
    EXPECT_EQ(ui.errors(), QStringList{OffsetProcedure::noSignalRecordMessage(dRecord)});
    EXPECT_EQ(p.message(), OffsetProcedure::kInterrupted);
    EXPECT_EQ(bench->NewCal().DarkOffset(0, 1), 77);
}

TEST_F(OffsetProcedureTest, ALineLostDuringARunEndsItInterruptedWithoutAMessageOfItsOwn)
{
    OffsetProcedure& p = open();
    instrument.onRequest = [&](int atGain) {
        // The line drops in the third request of gain 2, well inside a run. The procedure only
        // ends as interrupted: it shows no error and does not ask whether to go on, unlike an
        // instrument that is silent on a working line.
        if (instrument.gain == 2 && atGain == 3)
            instrument.lost = true;
    };
    p.start();
    EXPECT_EQ(p.message(), OffsetProcedure::kInterrupted);
    EXPECT_TRUE(ui.errors().isEmpty());
    EXPECT_TRUE(ui.questions().isEmpty());
    EXPECT_FALSE(bench->OffsetDataCollected);
}

TEST_F(OffsetProcedureTest, StartWithTheLineLostSaysWhyAndKeepsWhatTheGridShows)
{
    OffsetProcedure& p = open();
    p.start();
    ASSERT_EQ(p.message(), OffsetProcedure::kComplete);
    const QString shown = p.grid().cell(OffsetGrid::rowOf(2, 4), OffsetGrid::DarkCol).text;
    ASSERT_FALSE(shown.isEmpty());
    // Together with the text of the grid this is the state before the refused start. The refusal
    // must come before the grid is cleared and before anything is sent, so the earlier run's
    // result and message remain.
    const int sent = instrument.transcript.size();

    instrument.lost = true;
    p.start();
    EXPECT_EQ(ui.errors(), QStringList{OffsetProcedure::kNoLine});
    EXPECT_EQ(instrument.transcript.size(), sent);
    EXPECT_EQ(p.grid().cell(OffsetGrid::rowOf(2, 4), OffsetGrid::DarkCol).text, shown);
    EXPECT_EQ(p.message(), OffsetProcedure::kComplete);
    EXPECT_TRUE(bench->OffsetDataCollected);
    EXPECT_EQ(bench->ProcessInProgress, CalProcess::None);
}

TEST_F(OffsetProcedureTest, TheRawDataQuestionSavesDiscardsOrLeavesTheRecording)
{
    // Answer 1 saves, 0 discards and -1 leaves the recording open. A save that is cancelled in its
    // own dialog, the second case, also leaves it open.
    struct Case {
        int answer;
        int saveAs;
        QStringList tail;
        bool stillRecording;
    };
    const Case cases[] = {
        {1, 1, {"{save as}", "{close asking}"}, false},
        {1, -1, {"{save as}"}, true},
        {0, 1, {"{close quietly}"}, false},
        {-1, 1, {}, true},
    };
    for (const Case& c : cases) {
        // The four cases give 11, 9, 1 and -9, so the number in a failure message names one case.
        SCOPED_TRACE(c.answer * 10 + c.saveAs);
        TearDown();
        SetUp();
        instrument.transcript.clear();
        OffsetProcedure& p = open("merlin");
        exchange.setInstType(TypeMerlin);
        instrument.window.beeps = 0;
        ui.clear();
        int fronts = 0;
        // Set after open(), because each case gets a new workbench and a handler set on the old
        // one would be gone.
        bench->bringToFront = [&] { ++fronts; };
        instrument.window.saveAsAnswer = c.saveAs;
        ui.queueAnswer(c.answer);
        p.start();
        EXPECT_EQ(ui.questions(), QStringList{OffsetProcedure::kRawDataQuestion});
        // Takes as many entries from the end as the case expects. For an empty tail this gives an
        // empty list whatever was sent, so in that case the recording flag below is what tells the
        // outcomes apart.
        const QStringList tail = instrument.transcript.mid(instrument.transcript.size() - c.tail.size());
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(instrument.window.recording, c.stillRecording);
        EXPECT_EQ(fronts, 1);
        EXPECT_TRUE(bench->OffsetDataCollected);
        EXPECT_EQ(instrument.window.beeps, 1);
    }
}

TEST_F(OffsetProcedureTest, ARefusedStartSendsNothing)
{
    OffsetProcedure& p = open();
    // Another procedure runs.
    bench->ProcessInProgress = CalProcess::Gain;
    p.start();
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("A gain calibration is in progress.  You must quit or finish "
                                                      "that process before starting another.")});
    EXPECT_TRUE(instrument.transcript.isEmpty());
    bench->ProcessInProgress = CalProcess::None;

    // No recording: the run ends at once without a message, storing nothing.
    ui.clear();
    instrument.window.openAnswer = false;
    p.start();
    EXPECT_TRUE(ui.errors().isEmpty());
    // The one request is the sample thrown away before the first gain. The recording is opened
    // after it, and when that fails no gain is measured.
    EXPECT_EQ(instrument.requests, 1);
    EXPECT_EQ(p.message(), OffsetProcedure::kInterrupted);
    EXPECT_FALSE(bench->OffsetDataCollected);
    EXPECT_EQ(bench->ProcessInProgress, CalProcess::None);
    EXPECT_TRUE(p.startEnabled());
}

TEST_F(OffsetProcedureTest, AnUncertaintyAboveTheLimitIsHighlightedAndExactlyTheLimitIsNot)
{
    OffsetProcedure& p = open("merlin");
    exchange.setInstType(TypeMerlin);
    // Samples 1, 2, 3 of a signal: uncertainty 1/sqrt(3) = 0.577...; limits either side of what
    // the cell shows.
    struct Case {
        float limit;
        OffsetCellLook look;
    };
    for (const Case& c : {Case{0.5f, OffsetCellLook::Highlight}, Case{0.6f, OffsetCellLook::Plain}}) {
        int n = 0;
        // The signal repeats 1, 2, 3. After three samples the standard deviation is 1 and the
        // uncertainty 1/sqrt(3), which the cell rounds to 0.6: above a limit of 0.5, but not above
        // one of 0.6.
        instrument.answer = [&](int) { return QStringLiteral("1000.00,%1,1,0,0,20").arg(1 + (n++ % 3)); };
        ChannelStatsTable table;
        bool seen = false;
        instrument.onRequest = [&](int) {
            // The handler runs as a request goes out, so a count of 3 means the third sample is in
            // the table and on the grid while the fourth is being asked for. The flag keeps the
            // check to that one moment.
            if (table.count() == 3 && !seen) {
                seen = true;
                EXPECT_EQ(p.grid().cell(OffsetGrid::rowOf(0, 1), OffsetGrid::UncertCol).text, QStringLiteral("0.6"));
                EXPECT_EQ(p.grid().cell(OffsetGrid::rowOf(0, 1), OffsetGrid::UncertCol).look, c.look);
                exchange.requestStop();
            }
        };
        // The sampling step is called directly, without start(), so the limit can be passed in. It
        // returns false because the handler stopped it, and seen then proves that the checks
        // inside the handler were reached.
        EXPECT_FALSE(p.CollectOffsetSamples(table, 1, c.limit, 1, OffsetGrid::SignalCol));
        EXPECT_TRUE(seen);
        // The stop request stays set on the shared exchange. If it were not cleared, the next
        // limit's sampling would be stopped before its third sample.
        exchange.clearStop();
    }
}

} // namespace offset_procedure_test

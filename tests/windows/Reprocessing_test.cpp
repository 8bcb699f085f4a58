// Bringing open windows up to date after a parameter change: which window is reloaded, which is
// told why not, in slot order; what the sigma switch does by family and by what a window shows;
// a spectrum file without values named once for every window and wavelength.
#include "calibration/CalibrationData.h"
#include "calibration/PureWater.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowLink.h"
#include "windows/Reprocessing.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace qm;

namespace {

enum class Shows { Nothing, Recording, RawFile, DatFile, RecordingAndRawFile, RawAndDatFile };

// Notes reload requests instead of carrying them out. What a window shows is written to the shared
// WindowRecords, where the code under test looks for it, so the fixture has to reset those records
// between tests.
class FakeWindows : public ReprocessingWindows {
public:
    explicit FakeWindows(ScriptedInteraction& ui) : ui_(ui) {}
    std::array<bool, kWindowSlots> used{};
    // What happened, in order: "reload <slot>" with the messages shown before it.
    std::vector<QString> log;

    bool inUse(int slot) const override { return used[size_t(slot)]; }
    QString caption(int slot) const override { return QStringLiteral("Window %1").arg(slot); }
    // The number of messages so far is stored with the reload, which fixes the order between the
    // two kinds of event without a common log.
    void reloadRawFile(int slot, const QString& path) override
    {
        log.push_back(QStringLiteral("reload %1 %2 after %3 messages").arg(slot).arg(path).arg(ui_.errors().size()));
    }

    // Sets up a slot through two log entries. Entry 0 means a recording when FileNumber is not
    // zero and a raw file when FileName is set; entry 1 holds the processed file.
    // RecordingAndRawFile in slot 2, for example, gives FileNumber 3 and "cast2.raw". Each call
    // writes all three fields, so a slot can be used again for the next case.
    void show(int slot, Shows what)
    {
        used[size_t(slot)] = true;
        WindowRecord& rec = WindowRecords(slot);
        const bool recording = what == Shows::Recording || what == Shows::RecordingAndRawFile;
        rec.LogFiles[0].FileNumber = recording ? 3 : 0;
        rec.LogFiles[0].FileName =
            what == Shows::RawFile || what == Shows::RecordingAndRawFile || what == Shows::RawAndDatFile
                ? QStringLiteral("cast%1.raw").arg(slot)
                : QString();
        rec.LogFiles[1].FileName =
            what == Shows::DatFile || what == Shows::RawAndDatFile ? QStringLiteral("cast%1.dat").arg(slot) : QString();
    }

private:
    ScriptedInteraction& ui_;
};

// The records and links are global, so each test starts and ends with a reset of every slot.
class Reprocessing : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
    }
    void TearDown() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
    }
    ScriptedInteraction ui;
};

// Runs each case in slot 2. A window gets at most one reaction, a message or a reload, and an
// unused slot gets none even when its record names a raw file.
TEST_F(Reprocessing, OneWindowGetsAReloadAMessageOrNothingByWhatItShows)
{
    struct Case {
        Shows shows;
        bool inUse;
        QString message; // empty: none
        bool reload;
    };
    const std::vector<Case> cases = {
        {Shows::RawFile, false, {}, false},
        {Shows::Nothing, true, {}, false},
        {Shows::RawFile, true, {}, true},
        {Shows::Recording, true, RecordingNotRecalculatedMessage(QStringLiteral("Window 2")), false},
        // A recording outranks a loaded raw file, and a raw file a processed one.
        {Shows::RecordingAndRawFile, true, RecordingNotRecalculatedMessage(QStringLiteral("Window 2")), false},
        {Shows::RawAndDatFile, true, {}, true},
        {Shows::DatFile, true, CalibratedFileNotRecalculatedMessage(QStringLiteral("Window 2")), false},
    };
    for (const Case& c : cases) {
        // Messages pile up in the shared ui, while the log and the used flags start empty with the
        // new FakeWindows.
        ui.clear();
        FakeWindows windows(ui);
        windows.show(2, c.shows);
        // Must follow show, which marks the slot as used.
        windows.used[2] = c.inUse;
        RecalculateOpenWindows(2, windows);
        EXPECT_EQ(ui.errors(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(windows.log.size(), c.reload ? 1u : 0u);
    }
    // The cases above compare with these same functions, so a changed wording would go unnoticed
    // there. The text is therefore spelled out here once.
    EXPECT_EQ(RecordingNotRecalculatedMessage(QStringLiteral("Com 3")),
              QStringLiteral("Data in 'Com 3' are being saved to a file.  Data that have already been saved to the "
                             "file cannot be recalculated until the file is closed and reopened for reading."));
    EXPECT_EQ(CalibratedFileNotRecalculatedMessage(QStringLiteral("cast.dat")),
              QStringLiteral("Data in 'cast.dat' will not be recalculated because they were read from a calibrated "
                             "file.  "));
}

// Slots 1 and 4 stay unused between the others, which shows that gaps are skipped without ending
// the walk.
TEST_F(Reprocessing, EveryWindowInSlotOrderGivesTwoMessagesAndOneReload)
{
    FakeWindows windows(ui);
    windows.show(0, Shows::Recording);
    windows.show(2, Shows::RawFile);
    windows.show(3, Shows::DatFile);
    windows.show(5, Shows::Nothing); // live, not recording
    std::vector<int> updated;
    // The callback is given only the calibration, so the slot is found by comparing addresses.
    ReprocessEveryWindow(windows, [&updated](CalibrationDataClass& cal) {
        for (int s = 0; s < kWindowSlots; ++s)
            if (&WindowRecords(s).calibration() == &cal)
                updated.push_back(s);
    });
    EXPECT_EQ(ui.errors(), (QStringList{RecordingNotRecalculatedMessage(QStringLiteral("Window 0")),
                                        CalibratedFileNotRecalculatedMessage(QStringLiteral("Window 3"))}));
    // One message before the reload means that slot 0 was handled first and slot 3 afterwards,
    // which is slot order. Reloading first or last would give 0 or 2.
    EXPECT_EQ(windows.log, std::vector<QString>{QStringLiteral("reload 2 cast2.raw after 1 messages")});
    // The calibration is updated for each window in use, including those that get a message and
    // slot 5, which has no file to reload.
    EXPECT_EQ(updated, (std::vector<int>{0, 2, 3, 5}));
}

TEST_F(Reprocessing, ASpectrumFileWithoutValuesIsNamedOnceWithEveryWavelength)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("astar.csv"));
    {
        // The inner block closes the file, so its text is on disk before the look-ups read it.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no numbers here\n");
    }
    SigmaParamsType params;
    // aStar has to come from the file, while bTilde is a plain number without a file name, so
    // aStar is the value that fails.
    params.aStar = {kValueFromFile, broken};
    params.bTilde = {0.015, QString()};
    FakeWindows windows(ui);
    // Three windows with three look-ups each make nine failures. They are gathered into one
    // message that lists 470 once, although it is asked for twice per window.
    for (int s : {0, 1, 4})
        windows.show(s, Shows::Nothing);
    ReprocessEveryWindow(windows, [&params](CalibrationDataClass&) {
        for (int lambda : {470, 532, 470})
            GetSigmaAdjustment(params, lambda, false);
    });
    // ASSERT, because the next check reads the first element.
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(ui.errors()[0], QStringLiteral("A value needed for adjustment of 470, 532 nm backscattering values "
                                             "could not be loaded from ")
                                  + broken
                                  + QStringLiteral(".  See 'Sigma Parameters' under the Processing menu to select a "
                                                   "different file."));
    // Outside such a change a single look-up still says so at once.
    ui.clear();
    // The gathering ends with ReprocessEveryWindow; a look-up after it reports its failure without
    // waiting.
    GetSigmaAdjustment(params, 650, false);
    EXPECT_EQ(ui.errors().size(), 1);
}

// For the Brillon and Harrier cases the step depends on the file shown: raw, processed or none.
// Merlin, Osprey and Raptor swap series whatever the window shows, even with no file at all.
TEST_F(Reprocessing, TheSigmaSwitchReloadsSwapsOrLeavesByFamilyAndWhatTheWindowShows)
{
    struct Case {
        InstrumentType type;
        Shows shows;
        SigmaSwitchStep step;
    };
    const std::vector<Case> cases = {
        {TypeBrillon6, Shows::RawFile, SigmaSwitchStep::ReloadRaw},
        {TypeBrillon4, Shows::DatFile, SigmaSwitchStep::ReloadDat},
        {TypeBrillon2, Shows::Nothing, SigmaSwitchStep::Nothing},
        // A recording does not matter here: the processed file holds both values.
        {TypeBrillon6, Shows::RecordingAndRawFile, SigmaSwitchStep::ReloadRaw},
        {TypeHarrier2, Shows::RawFile, SigmaSwitchStep::ReloadRaw},
        {TypeUnknown, Shows::Nothing, SigmaSwitchStep::Nothing},
        {TypeMerlin, Shows::RawFile, SigmaSwitchStep::SwapSeries},
        {TypeOsprey, Shows::DatFile, SigmaSwitchStep::SwapSeries},
        {TypeOsprey, Shows::Recording, SigmaSwitchStep::SwapSeries},
        {TypeRaptor, Shows::Nothing, SigmaSwitchStep::SwapSeries},
    };
    FakeWindows windows(ui);
    for (const Case& c : cases) {
        windows.show(1, c.shows);
        // An enum class has no stream output of its own, hence the cast to int.
        EXPECT_EQ(SigmaSwitchStepFor(c.type, WindowRecords(1)), c.step) << c.type << " " << int(c.shows);
    }
}

} // namespace

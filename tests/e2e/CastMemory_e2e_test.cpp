// The cast memory end to end: a data window without widgets connects through the application's
// own connection procedure (which reads the instrument's calibration) to a simulated instrument
// on a pseudo-terminal at the fastest rate the model offers, and its cast memory window lists the
// logged casts, downloads them at the line's own pace into raw and calibrated files, and erases
// them. For every family that logs,
// each raw file's body is byte for byte what the instrument sent for that cast and the processed
// file's data lines are what the command-line conversion makes of that raw file. A download
// stopped half way (Stop, closing the cast window, closing the data window) keeps every record
// the instrument completed and its confirmation, none of them shown as live data.
#include "InstrumentSimulator.h"
#include "LiveE2ESupport.h"
#include "foundation/PathUtils.h"
#include "operations/CastMemory.h"

#include <QElapsedTimer>

using namespace qm;

namespace cast_memory_e2e_test {

using namespace qm::livee2e;

constexpr int kPort = 9;

// The fastest rate the model's own rate dialog offers: casts cross the line at its pace, so the
// downloads take a third of the time at 19200 for a sensor, half for a combined instrument and a
// sixth for the Harrier-2, and still leave the line a few characters at a time.
int fastestRate(qmsim::Model model)
{
    switch (model) {
    case qmsim::Model::Merlin:
    case qmsim::Model::Osprey:
        return 38400;
    case qmsim::Model::Harrier2:
        return 115200;
    default:
        return 57600;
    }
}

qmsim::SimConfig loggingConfig(const FamilyCase& c, int casts, int records)
{
    qmsim::SimConfig cfg = streamingConfig(c.model);
    cfg.baud = fastestRate(c.model);
    cfg.sensorRecord = c.record;
    cfg.hexFormat = c.hex;
    cfg.casts = casts;
    cfg.castRecords = records;
    return cfg;
}

class CastMemoryE2E : public LiveE2E {
protected:
    void SetUp() override
    {
        LiveE2E::SetUp();
        LastSaveFolder = out.path();
        drive.setInterval(50);
        QObject::connect(&drive, &QTimer::timeout, [this] {
            if (memory) {
                memory->step();
                memory->pollDirectory();
            }
        });
        drive.start();
    }
    void TearDown() override
    {
        drive.stop();
        memory.reset();
        LiveE2E::TearDown();
    }

    // The cast memory window of the connected window, with its directory loaded.
    void openCastMemory()
    {
        memory = std::make_unique<CastMemory>(kSlot);
        memory->open();
        ASSERT_TRUE(waitFor([&] { return !memory->directoryPollActive(); }, 10000)) << "no directory";
        ASSERT_EQ(memory->shown().status, QStringLiteral(" Loaded"));
    }
    // The window of family c connected to the instrument at the fastest rate, its cast memory
    // window open with every cast selected, to be downloaded under name.
    LiveSlot& readyToDownload(const FamilyCase& c, const QString& name)
    {
        LiveSlot& w = connectWindow(kSlot, kPort, c.type, fastestRate(c.model));
        openCastMemory();
        memory->selectAllClicked();
        memory->setFileName(name);
        return w;
    }
    bool idle(int timeoutMs = 60000)
    {
        return waitFor([&] { return memory->operation() == CastMemory::Operation::None; }, timeoutMs);
    }
    QString base() const { return AddBackslash(out.path()) + QStringLiteral("cast"); }
    static bool heard(const qmsim::InstrumentSimulator& sim, const char* command)
    {
        for (const std::string& c : sim.commands())
            if (QByteArray::fromStdString(c).trimmed().toUpper() == QByteArray(command))
                return true;
        return false;
    }

    // What the instrument sent for cast n: from the echo of its request to the end of its end
    // marker line.
    static QByteArray sentForCast(const std::string& sent, int n, bool harrier)
    {
        const QByteArray all = QByteArray::fromStdString(sent);
        const QByteArray request = "DOWNLOAD," + QByteArray::number(n);
        const qsizetype from = all.indexOf(request);
        const QByteArray marker = harrier ? QByteArray("'done\r\n") : "End of cast " + QByteArray::number(n) + "\r\n";
        const qsizetype end = all.indexOf(marker, from);
        if (from < 0 || end < 0)
            return QByteArray();
        return all.mid(from, end + marker.size() - from);
    }

    // What the instrument sent for a cast it was told to stop: from the echo of its request to
    // the end of its "Stopped" line.
    static QByteArray sentUntilStopped(const std::string& sent, int n)
    {
        const QByteArray all = QByteArray::fromStdString(sent);
        const qsizetype from = all.indexOf("DOWNLOAD," + QByteArray::number(n));
        const qsizetype end = all.indexOf("Stopped\r\n", from);
        if (from < 0 || end < 0)
            return QByteArray();
        return all.mid(from, end + 9 - from);
    }

    QTimer drive;
    std::unique_ptr<CastMemory> memory;
};

class CastMemoryFamilies : public CastMemoryE2E, public ::testing::WithParamInterface<FamilyCase> {};

// How a running download is ended half way.
enum class EndBy { StopButton, ClosingTheCastWindow, ClosingTheDataWindow };

struct StopCase {
    FamilyCase family;
    EndBy by;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.family.name;
}

class CastMemoryStops : public CastMemoryE2E, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CastMemoryFamilies, DownloadsSelectedCastsThenErasesOnlyWhenConfirmed)
{
    const FamilyCase& c = GetParam();
    const bool harrier = c.type == TypeHarrier2;
    qmsim::InstrumentSimulator& sim = addSim(kPort, loggingConfig(c, 3, 15));
    LiveSlot& w = connectWindow(kSlot, kPort, c.type, fastestRate(c.model));
    openCastMemory();

    ASSERT_EQ(memory->shown().rows.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(CastNumberOfRow(memory->shown().rows[size_t(i)].text), i + 1);
        EXPECT_EQ(CastSizeOfRow(memory->shown().rows[size_t(i)].text), 15);
    }
    EXPECT_TRUE(memory->shown().memStatus.contains(QStringLiteral("free")));

    // Casts 1 and 3, raw and calibrated.
    memory->setRowSelected(0, true);
    memory->setRowSelected(2, true);
    memory->setFileName(base());
    memory->transferClicked();
    ASSERT_TRUE(idle()) << memory->shown().status.toStdString();
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    for (const CastRow& r : memory->shown().rows)
        EXPECT_FALSE(r.selected);
    EXPECT_EQ(w.rec().Downloading, 0);
    EXPECT_EQ(w.rec().State, 4);
    // The instrument was told to stop after the last cast, in its own syntax.
    ASSERT_TRUE(waitFor([&] { return sim.received().find(harrier ? "\x03\r" : "stop\r") != std::string::npos; }, 5000));

    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        const Saved saved{base() + QString::number(n) + QStringLiteral(".raw"), base() + QString::number(n) + QStringLiteral(".dat")};
        const QByteArray expected = sentForCast(sim.sent(), n, harrier);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_TRUE(rawBody(saved.raw) == expected) << "the raw body is not what the instrument sent for the cast";
        expectRecordingMatches(saved, expected.toStdString(), *w.rec().Cal, 15, 0, 0);
        EXPECT_EQ(dataLines(saved.dat).size(), 15);
        EXPECT_TRUE(readAll(saved.dat).contains("DataSource=Instrument Cast " + QByteArray::number(n)));
    }
    EXPECT_FALSE(QFile::exists(base() + QStringLiteral("2.raw")));

    // Erasure declined: nothing that erases reaches the instrument.
    memory->selectAllClicked();
    ui.queueAnswer(0); // "No" / "Don't Delete"
    memory->clearClicked();
    pauseFor(500);
    for (const char* word : {"CLEARLOG", "DELCAST 1", "DELCAST 2", "DELCAST 3", "YES", "Y"})
        EXPECT_FALSE(heard(sim, word)) << word;
    EXPECT_EQ(sim.casts().size(), 3u);

    // Confirmed: the memory is empty and the directory shows it.
    memory->selectAllClicked();
    ui.queueAnswer(1);
    memory->clearClicked();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(waitFor([&] { return !memory->directoryPollActive(); }, 15000));
    EXPECT_EQ(memory->shown().status, QStringLiteral(" Loaded"));
    EXPECT_TRUE(memory->shown().rows.empty());
    EXPECT_TRUE(sim.casts().empty());
    EXPECT_TRUE(memory->shown().memStatus.contains(QStringLiteral("0 records used")))
        << memory->shown().memStatus.toStdString();
    if (harrier) {
        for (const char* word : {"DELCAST 1", "DELCAST 2", "DELCAST 3", "CLEARLOG", "Y"})
            EXPECT_TRUE(heard(sim, word)) << word;
    } else {
        EXPECT_TRUE(heard(sim, "CLEARLOG"));
        EXPECT_TRUE(heard(sim, "YES"));
    }
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EveryFamilyThatLogs, CastMemoryFamilies,
    ::testing::Values(FamilyCase{"Brillon6_V", qmsim::Model::Brillon6, TypeBrillon6, qmsim::SensorRecord::V},
                      FamilyCase{"Brillon4_53", qmsim::Model::Brillon4, TypeBrillon4, qmsim::SensorRecord::Comma53},
                      FamilyCase{"Brillon2_D", qmsim::Model::Brillon2, TypeBrillon2, qmsim::SensorRecord::D},
                      FamilyCase{"Merlin_A", qmsim::Model::Merlin, TypeMerlin},
                      FamilyCase{"Osprey_Decimal", qmsim::Model::Osprey, TypeOsprey, qmsim::SensorRecord::D, false},
                      FamilyCase{"Harrier2", qmsim::Model::Harrier2, TypeHarrier2}),
    [](const ::testing::TestParamInfo<FamilyCase>& i) { return std::string(i.param.name); });

TEST_F(CastMemoryE2E, ACastCutShortStaysSelectedAndIsNamed)
{
    const FamilyCase c{"Osprey", qmsim::Model::Osprey, TypeOsprey};
    qmsim::InstrumentSimulator& sim = addSim(kPort, loggingConfig(c, 2, 20));
    connectWindow(kSlot, kPort, c.type, fastestRate(c.model));
    openCastMemory();
    sim.faults().castEndsAfter = 6;
    memory->selectAllClicked();
    memory->setFileName(base());
    memory->transferClicked();
    ASSERT_TRUE(idle());
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Incomplete"));
    EXPECT_TRUE(memory->shown().rows[0].selected);
    EXPECT_FALSE(memory->shown().rows[1].selected);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors()[0].startsWith(QStringLiteral("Cast 1 ended after 6 of the 20 records its directory lists.")))
        << ui.errors()[0].toStdString();
    EXPECT_EQ(dataLines(base() + QStringLiteral("1.dat")).size(), 6);
    EXPECT_EQ(dataLines(base() + QStringLiteral("2.dat")).size(), 20);
}

TEST_F(CastMemoryE2E, ACastFileThatCannotBeMadeLeavesTheStatusLineTellingTheTruth)
{
    const FamilyCase c{"Brillon6", qmsim::Model::Brillon6, TypeBrillon6};
    qmsim::InstrumentSimulator& sim = addSim(kPort, loggingConfig(c, 2, 10));
    LiveSlot& w = readyToDownload(c, base());
    const auto controlsBack = [&] {
        const CastMemoryShown& s = memory->shown();
        EXPECT_FALSE(s.busy);
        EXPECT_EQ(s.transferCaption, QStringLiteral("Download"));
        EXPECT_TRUE(s.refreshEnabled && s.clearEnabled && s.selectAllEnabled && s.datEnabled && s.fileNameEnabled
                    && s.browseEnabled);
        EXPECT_EQ(w.rec().Downloading, 0);
        EXPECT_FALSE(LogFileFor(kSlot, 0).isOpen());
    };

    // The first cast's raw file, then its processed file, is a folder: nothing is asked of the
    // instrument and the status line reads again what it read before the click.
    for (const char* name : {"1.raw", "1.dat"}) {
        SCOPED_TRACE(name);
        const QString folder = base() + QLatin1String(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        memory->transferClicked();
        ASSERT_TRUE(idle());
        ASSERT_EQ(ui.errors().size(), 1);
        EXPECT_TRUE(ui.errors()[0].startsWith(QStringLiteral("Error opening ") + QDir::toNativeSeparators(folder)))
            << ui.errors()[0].toStdString();
        EXPECT_EQ(memory->shown().status.toStdString(), " Loaded");
        controlsBack();
        EXPECT_FALSE(heard(sim, "DOWNLOAD,1"));
        EXPECT_TRUE(memory->shown().rows[0].selected);
        ui.clear();
        ASSERT_TRUE(QDir(folder).removeRecursively());
        QFile::remove(base() + QStringLiteral("1.raw")); // no question about it next time
    }

    // The second cast's: the first is downloaded and the transfer ends incomplete.
    ASSERT_TRUE(QDir().mkpath(base() + QStringLiteral("2.raw")));
    memory->transferClicked();
    ASSERT_TRUE(idle());
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors()[0].startsWith(QStringLiteral("Error opening "))) << ui.errors()[0].toStdString();
    EXPECT_EQ(memory->shown().status.toStdString(), "Transfer Incomplete");
    controlsBack();
    EXPECT_EQ(dataLines(base() + QStringLiteral("1.dat")).size(), 10);
    EXPECT_FALSE(memory->shown().rows[0].selected);
    EXPECT_TRUE(memory->shown().rows[1].selected);
    EXPECT_FALSE(heard(sim, "DOWNLOAD,2"));
}

// The system's wait clock, moved on at once by a test: the program stood still that long (stopped
// and continued, a machine that slept).
class StandingStillClock : public WaitClock {
public:
    qint64 nowMs() override { return real_.nowMs() + stood_; }
    void yield(int ms) override { real_.yield(ms); }
    void standStill(qint64 ms) { stood_ += ms; }

private:
    SystemWaitClock real_;
    qint64 stood_ = 0;
};

// The program stands still for 35 seconds in the middle of a cast while the instrument sends the
// rest of it, which waits in the port. On resuming, the cast window's step runs before the tick
// has read it: what waited is still taken as the cast's, and the cast is complete.
TEST_F(CastMemoryE2E, ACastSentWhileTheProgramStoodStillIsTakenWhole)
{
    const FamilyCase c{"Brillon6", qmsim::Model::Brillon6, TypeBrillon6};
    // Long enough that the program sees its first records well before the cast has crossed.
    qmsim::InstrumentSimulator& sim = addSim(kPort, loggingConfig(c, 1, 200));
    LiveSlot& w = readyToDownload(c, base());
    StandingStillClock clock;
    setWaitClock(&clock);
    struct Restore {
        ~Restore() { setWaitClock(nullptr); }
    } restore;
    memory->transferClicked();
    ASSERT_TRUE(waitFor([&] { return w.rec().RecordsReceived >= 4; }, 20000));
    ASSERT_LT(w.rec().RecordsReceived, 200) << "the cast crossed the line before the program could stand still";

    // Standing still: no tick and no step, only the instrument goes on, to the end of its cast.
    QElapsedTimer sending;
    sending.start();
    while (sim.sent().find("End of cast 1") == std::string::npos && sending.elapsed() < 20000)
        sim.pump(5);
    ASSERT_NE(sim.sent().find("End of cast 1"), std::string::npos);
    clock.standStill(35000);
    memory->step();

    ASSERT_TRUE(idle());
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(memory->shown().rows[0].selected);
    const Saved saved{base() + QStringLiteral("1.raw"), base() + QStringLiteral("1.dat")};
    const QByteArray expected = sentForCast(sim.sent(), 1, false);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(rawBody(saved.raw) == expected) << "the raw body is not what the instrument sent for the cast";
    EXPECT_EQ(dataLines(saved.dat).size(), 200);
}

TEST_F(CastMemoryE2E, PullingTheLineKeepsWhatArrivedAndTheWindowConnectsAgain)
{
    const FamilyCase c{"Brillon6", qmsim::Model::Brillon6, TypeBrillon6};
    qmsim::InstrumentSimulator& sim = addSim(kPort, loggingConfig(c, 1, 2000));
    LiveSlot& w = readyToDownload(c, base());
    memory->transferClicked();
    ASSERT_TRUE(waitFor([&] { return w.rec().RecordsReceived >= 20; }, 20000));
    sim.closeLine();
    ASSERT_TRUE(idle(10000));
    pauseFor(300);

    // One report (the data window's), the cast still selected, nothing left running.
    EXPECT_EQ(w.lost.size(), 1) << w.lost.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(memory->shown().rows[0].selected);
    EXPECT_EQ(memory->shown().status, QStringLiteral("Connection lost; transfer incomplete"));
    EXPECT_EQ(w.rec().Downloading, 0);
    EXPECT_FALSE(IsRecording(kSlot));

    // The raw file holds a beginning of what the instrument sent for the cast (the line crosses
    // a few characters at a time, and what had not crossed when it closed never will), and the
    // processed file a line for every complete record of it.
    const Saved saved{base() + QStringLiteral("1.raw"), base() + QStringLiteral("1.dat")};
    const QByteArray sent = sentForCast(sim.sent() + "End of cast 1\r\n", 1, false);
    expectRecordingMatches(saved, sent.toStdString(), *w.rec().Cal, 20, 0, 0, Ending::LinePulled);

    // The instrument is back on its line: the window connects and downloads again.
    memory.reset();
    qmsim::InstrumentSimulator& again = addSim(kPort, loggingConfig(c, 1, 10));
    readyToDownload(c, base() + QStringLiteral("again"));
    memory->transferClicked();
    ASSERT_TRUE(idle());
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
    EXPECT_EQ(dataLines(base() + QStringLiteral("again1.dat")).size(), 10);
    EXPECT_FALSE(again.casts().empty());
}

TEST_P(CastMemoryStops, KeepEveryRecordTheInstrumentCompletedAndLeaveTheWindowStopped)
{
    const StopCase& c = GetParam();
    qmsim::InstrumentSimulator& sim = addSim(kPort, loggingConfig(c.family, 2, 2000));
    sim.casts()[1].records = 8;
    LiveSlot& w = connectWindow(kSlot, kPort, c.family.type, fastestRate(c.family.model));
    openCastMemory();
    memory->setRowSelected(0, true);
    memory->setFileName(base());
    memory->transferClicked();
    ASSERT_TRUE(waitFor([&] { return w.rec().RecordsReceived >= 20; }, 20000));
    const size_t rowsShown = w.rows.size();
    const qsizetype elapsedShown = w.elapsed.size();

    switch (c.by) {
    case EndBy::StopButton:
        memory->transferClicked();
        ASSERT_TRUE(idle(10000));
        EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Cancelled"));
        break;
    case EndBy::ClosingTheCastWindow:
        EXPECT_FALSE(memory->closeRequested()); // the window goes once the instrument has stopped
        ASSERT_TRUE(idle(10000));
        break;
    case EndBy::ClosingTheDataWindow:
        // Asked to stop by the line's owner; the window stays until the download has stopped.
        EXPECT_FALSE(AskLineOwner(kSlot, LineAction::CloseWindow));
        ASSERT_TRUE(idle(10000));
        EXPECT_TRUE(AskLineOwner(kSlot, LineAction::CloseWindow));
        break;
    }
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.rec().Downloading, 0);
    EXPECT_EQ(w.rec().State, 4);
    EXPECT_FALSE(LogFileFor(kSlot, 0).isOpen());

    // The raw file holds everything the instrument sent up to its confirmation, every record
    // whole, and the processed file the same records.
    const Saved saved{base() + QStringLiteral("1.raw"), base() + QStringLiteral("1.dat")};
    ASSERT_TRUE(waitFor([&] { return !sentUntilStopped(sim.sent(), 1).isEmpty(); }, 5000))
        << "the instrument never confirmed the stop";
    QByteArray expected = sentUntilStopped(sim.sent(), 1);
    const QByteArray body = rawBody(saved.raw);
    // The Harrier-2's carriage return after Ctrl-C is echoed right behind the confirmation.
    if (body == expected + "\r\n")
        expected = body;
    EXPECT_TRUE(body == expected) << "the raw file is not what the instrument sent:\n"
                                  << body.right(200).toStdString() << "\n----\n"
                                  << expected.right(200).toStdString();
    expectRecordingMatches(saved, expected.toStdString(), *w.rec().Cal, 20, 0, 0);
    EXPECT_TRUE(memory->shown().rows[0].selected);
    // None of the last records were taken for live data.
    pauseFor(300);
    EXPECT_EQ(w.rows.size(), rowsShown);
    EXPECT_EQ(w.elapsed.size(), elapsedShown);

    // The window is stopped: a new download is accepted at once.
    memory->setRowSelected(0, false);
    memory->setRowSelected(1, true);
    memory->transferClicked();
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(memory->operation(), CastMemory::Operation::Download);
    ASSERT_TRUE(idle());
    EXPECT_EQ(memory->shown().status, QStringLiteral("Transfer Complete"));
    EXPECT_EQ(dataLines(base() + QStringLiteral("2.dat")).size(), 8);
}

INSTANTIATE_TEST_SUITE_P(
    HalfWay, CastMemoryStops,
    ::testing::Values(
        StopCase{{"Brillon6_StopButton", qmsim::Model::Brillon6, TypeBrillon6}, EndBy::StopButton},
        StopCase{{"Merlin_ClosingTheCastWindow", qmsim::Model::Merlin, TypeMerlin}, EndBy::ClosingTheCastWindow},
        StopCase{{"Harrier2_StopButton", qmsim::Model::Harrier2, TypeHarrier2}, EndBy::StopButton},
        StopCase{{"Osprey_ClosingTheDataWindow", qmsim::Model::Osprey, TypeOsprey}, EndBy::ClosingTheDataWindow},
        StopCase{{"Brillon2_ClosingTheDataWindow", qmsim::Model::Brillon2, TypeBrillon2}, EndBy::ClosingTheDataWindow}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.family.name); });

TEST_F(CastMemoryE2E, ADirectoryLoadedWhileTheInstrumentSamplesListsOnlyItsCasts)
{
    const FamilyCase c{"Brillon6", qmsim::Model::Brillon6, TypeBrillon6};
    qmsim::InstrumentSimulator& sim = addSim(kPort, loggingConfig(c, 3, 15));
    LiveSlot& w = connectWindow(kSlot, kPort, c.type, fastestRate(c.model));
    w.link().queueOutput(QByteArrayLiteral("START\r"));
    ASSERT_TRUE(waitFor([&] { return sim.state() == qmsim::SimState::Sampling && w.rec().State == 3; }, 10000));
    pauseFor(200);
    openCastMemory();
    ASSERT_EQ(memory->shown().rows.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(CastNumberOfRow(memory->shown().rows[size_t(i)].text), i + 1);
        EXPECT_EQ(CastSizeOfRow(memory->shown().rows[size_t(i)].text), 15);
    }
    EXPECT_EQ(sim.state(), qmsim::SimState::Sampling);
    w.link().queueOutput(QByteArrayLiteral("STOP\r"));
    ASSERT_TRUE(waitFor([&] { return sim.state() == qmsim::SimState::Stopped; }, 5000));
}

} // namespace cast_memory_e2e_test

// A data window records from an instrument while "Process Raw Data Files" works through a
// thousand raw files. The instrument runs on a thread of its own and streams on a line without
// flow control, as a real one streams whatever the program is busy with: a message loop held up
// until the line is full loses records, and a record cut off on the full line runs into the next
// one. The raw file must hold every record the instrument sent, in order.
#include "InstrumentSimulator.h"
#include "LiveE2ESupport.h"
#include "datafiles/ProcessFilesModel.h"
#include "foundation/PathUtils.h"
#include "windows/gui/ProcessFilesForm.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <atomic>
#include <thread>

namespace batch_while_recording_e2e_test {

using namespace qm;
using namespace qm::livee2e;

constexpr int kFiles = 1000;
constexpr int kPort = 9;

// The simulator pumped on a thread of its own; between pause() and run() it is the test's.
class SimThread {
public:
    explicit SimThread(qmsim::InstrumentSimulator& sim) : sim_(sim) {}
    ~SimThread() { pause(); }
    SimThread(const SimThread&) = delete;
    SimThread& operator=(const SimThread&) = delete;

    void run()
    {
        stop_ = false;
        thread_ = std::thread([this] {
            while (!stop_.load())
                sim_.pump(2);
        });
    }
    void pause()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    qmsim::InstrumentSimulator& sim_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The instrument's records ("*" lines) among the whole lines of a text, without line ends.
QList<QByteArray> records(const QByteArray& text)
{
    QList<QByteArray> out;
    qsizetype pos = 0;
    for (qsizetype end = text.indexOf("\r\n", pos); end >= 0; end = text.indexOf("\r\n", pos)) {
        const QByteArray line = text.mid(pos, end - pos);
        if (line.startsWith('*'))
            out << line;
        pos = end + 2;
    }
    return out;
}

class BatchWhileRecordingE2E : public LiveE2E {};

TEST_F(BatchWhileRecordingE2E, TheRecordingKeepsEveryRecordWhileAThousandFilesAreProcessed)
{
    QTemporaryDir batch;
    const QByteArray rawRecord = "*D499602D203E809C4012C000000000000000000001210000003E8960081\r\n";
    for (int i = 0; i < kFiles; ++i) {
        QFile f(batch.filePath(QStringLiteral("cast%1.raw").arg(i, 4, 10, QLatin1Char('0'))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rawRecord + rawRecord + rawRecord);
    }

    // Twenty records a second.
    qmsim::SimConfig cfg;
    cfg.model = qmsim::Model::Brillon6;
    cfg.period = 0.05;
    qmsim::InstrumentSimulator sim(cfg);
    std::string error;
    ASSERT_TRUE(sim.open(&error)) << error;
    e2e::SimulatorHarness::mapPort(kPort, sim);
    SimThread instrument(sim);
    instrument.run();

    LiveSlot& w = connectWindow(kSlot, kPort, TypeBrillon6);
    ASSERT_TRUE(waitFor([&] { return w.link().OutgoingText.isEmpty(); }, 10000));
    instrument.pause();
    sim.clearLog();
    ASSERT_TRUE(OpenLogFiles(w.slot(), QStringLiteral("raw"), true, w.recording));
    instrument.run();
    const QString raw = w.rec().LogFiles[0].TempFile;
    w.written = 0;
    w.link().queueOutput("START\r");
    ASSERT_TRUE(waitFor([&] { return w.written >= 10; }, 20000)) << "records written: " << w.written;

    // The dialog as the operator uses it: raw decimal files of every file of the folder.
    ProcessFilesForm form{QString()};
    form.show();
    form.ProcessOptionButton[1]->click();
    form.SaveToSourceCheck->setChecked(true);
    form.SourceFileText->setText(AddBackslash(batch.path()));
    form.FillRawFileList();
    ASSERT_EQ(form.List1->count(), kFiles);
    form.SelectAllButton->click();
    ASSERT_EQ(form.List1->selectedItems().size(), kFiles);
    form.ProcessButton->click();
    ASSERT_TRUE(form.model().running()) << ui.errors().join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return !form.model().running(); }, 600000));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join('\n').toStdString();
    EXPECT_TRUE(form.List1->selectedItems().isEmpty());
    EXPECT_EQ(QDir(batch.path()).entryList({QStringLiteral("*.dec")}, QDir::Files).size(), kFiles);

    // The instrument goes on after the batch, then stops; once its "Stopped" is read, every
    // record it sent before has been read too.
    const int afterBatch = w.written;
    ASSERT_TRUE(waitFor([&] { return w.written >= afterBatch + 10; }, 20000)) << "the recording stopped";
    w.link().queueOutput("STOP\r");
    ASSERT_TRUE(waitFor([&] { return w.rec().State == 4; }, 20000));
    instrument.pause();

    const QList<QByteArray> sent = records(QByteArray::fromStdString(sim.sent()));
    const QList<QByteArray> kept = records(rawBody(raw));
    EXPECT_EQ(sim.bytesLost(), 0u) << "bytes the line lost while the port was not read";
    ASSERT_GE(sent.size(), 20);
    EXPECT_EQ(kept.size(), sent.size()) << "records in the raw file";
    for (qsizetype i = 0; i < std::min(kept.size(), sent.size()); ++i) {
        if (kept[i] != sent[i]) {
            ADD_FAILURE() << "record " << i << " of the raw file is " << kept[i].toStdString() << ", sent was "
                          << sent[i].toStdString();
            break;
        }
    }
}

} // namespace batch_while_recording_e2e_test

// The built program started as an operator starts it, with a settings store of its own that
// says "ConnectOnStartup" 1 and "Com 9", and the "Ports" section pointing "Com 9" at a
// simulated instrument's pseudo-terminal. The simulator (in this process) is the independent
// witness: it must be asked for its identity and its calibration, and the calibration the
// program keeps for its first window must name the simulated unit.
#include "InstrumentSimulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Family {
    qmsim::Model model;
    const char* serial;
    const char* deviceType;   // in the calibration file the program writes
    const char* calCommand;   // what the program must ask for the calibration
};

class StartupConnect : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QDir().mkpath(path("home/.config/Quillmark"));
        QDir().mkpath(path("tmp"));
        QDir().mkpath(path("work"));
    }

    QString path(const char* p) const { return dir_.filePath(QLatin1String(p)); }

    // The operator's stored choices, written as the program's settings file.
    void writeSettings(const QString& device, const QString& serial)
    {
        QSettings s(path("home/.config/Quillmark/Quillmark.conf"), QSettings::IniFormat);
        s.setValue(QStringLiteral("App/Path"), QStringLiteral(QM_QUILLMARK_FOLDER));
        s.setValue(QStringLiteral("App/2.82"), QStringLiteral("TRUE")); // notes seen for this version
        s.setValue(QStringLiteral("App/ConnectOnStartup"), QStringLiteral("1"));
        s.setValue(QStringLiteral("App/TempPath"), path("tmp"));
        s.setValue(QStringLiteral("Connection/Port"), QStringLiteral("Com 9"));
        s.setValue(QStringLiteral("Connection/Baud"), QStringLiteral("19200"));
        s.setValue(QStringLiteral("Connection/LoadCal"), QStringLiteral("1"));
        s.setValue(QStringLiteral("Ports/9"), device);
        // The simulated calibrations are years old; the reminder was answered before.
        s.setValue(serial + QStringLiteral("/RemindDate"), QStringLiteral("2099-01-01T00:00:00"));
        s.sync();
    }

    QTemporaryDir dir_;
};

TEST_P(StartupConnect, ConnectsWithTheStoredPortAndReadsTheCalibration)
{
    const Family f = GetParam();
    qmsim::SimConfig cfg;
    cfg.model = f.model;
    qmsim::InstrumentSimulator sim(cfg);
    std::string error;
    ASSERT_TRUE(sim.open(&error)) << error;
    writeSettings(QString::fromStdString(sim.slavePath()), QLatin1String(f.serial));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), path("home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("home/.config"));
    env.insert(QStringLiteral("TMPDIR"), path("tmp"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(path("work"));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QM_QUILLMARK_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    // The first window is slot 0 of copy 1: its calibration goes to temp1_0.cal.
    const QString calFile = path("tmp") + QStringLiteral("/temp1_0.cal");
    QByteArray cal;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 90000 && program.state() == QProcess::Running) {
        sim.pump(5);
        program.waitForReadyRead(0);
        QFile file(calFile);
        if (file.open(QIODevice::ReadOnly)) {
            cal = file.readAll();
            if (cal.contains("[End]"))
                break;
        }
    }
    const QByteArray output = program.readAll();
    const bool stillRunning = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished(10000);

    EXPECT_TRUE(stillRunning) << "the program ended: " << output.toStdString();
    ASSERT_TRUE(cal.contains("[End]")) << "no calibration after " << t.elapsed() << " ms: " << output.toStdString();
    EXPECT_TRUE(cal.contains(QByteArray("DeviceType=") + f.deviceType)) << cal.toStdString();
    EXPECT_TRUE(cal.contains(QByteArray("Serial=") + f.serial)) << cal.toStdString();
    const std::vector<std::string>& commands = sim.commands();
    auto asked = [&](const std::string& c) {
        return std::any_of(commands.begin(), commands.end(),
                           [&](const std::string& x) { return qmsim::lower(x).rfind(qmsim::lower(c), 0) == 0; });
    };
    EXPECT_TRUE(asked("ID"));
    EXPECT_TRUE(asked(f.calCommand)) << f.calCommand;
}

INSTANTIATE_TEST_SUITE_P(EachFamily, StartupConnect,
                         ::testing::Values(Family{qmsim::Model::Brillon6, "BR6-1234", "Brillon-6", "CCL,8"},
                                           Family{qmsim::Model::Merlin, "MR040407", "Merlin", "dumpcfg"},
                                           Family{qmsim::Model::Harrier2, "HV2-0042", "Harrier-2", "sendcal"}),
                         [](const ::testing::TestParamInfo<Family>& i) {
                             return std::string(i.param.deviceType).substr(0, 6) == "Brillo"
                                 ? std::string("Brillon6")
                                 : std::string(i.param.deviceType) == "Merlin" ? std::string("Merlin")
                                                                               : std::string("Harrier2");
                         });

} // namespace

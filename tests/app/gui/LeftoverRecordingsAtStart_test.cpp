// The windowed start tells the operator about recordings an earlier run left open, once its
// first window shows, and leaves their files where they are.
#include "TempSettings.h"
#include "app/gui/WindowStartup.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "link/FakeSerialPort.h"
#include "link/Ports.h"
#include "link/SerialPort.h"
#include "link/WindowLink.h"
#include "windows/WindowManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace qm;

namespace {

class LeftoversAtStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
        setSerialPortFactory(&ports);
        SetSerialDeviceLister([] { return QStringList(); });
        InstallProgramWindows(nullptr);
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), temp.path());
    }
    void TearDown() override
    {
        windowManager().discardAll();
        windowManager().makeView = {};
        windowManager().endProgram = {};
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSerialDeviceLister({});
        setSerialPortFactory(nullptr);
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
    }

    // A lock as a program that has since gone would have left it: made by a real lock, then
    // written back with the number of a process that does not run.
    void leaveStaleLock(const QString& path)
    {
        QByteArray content;
        {
            QLockFile lock(path);
            ASSERT_TRUE(lock.tryLock());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            content = f.readAll();
            lock.unlock();
        }
        qint64 pid = 4190000;
        while (::kill(static_cast<pid_t>(pid), 0) == 0)
            ++pid;
        const qsizetype end = content.indexOf('\n');
        ASSERT_GT(end, 0);
        content = QByteArray::number(pid) + content.mid(end);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    test::TempSettings settings;
    QTemporaryDir temp;
    ScriptedInteraction ui;
    FakeSerialPortFactory ports;
};

TEST_F(LeftoversAtStart, TheFirstWindowTellsWhereAnUnclosedRecordingIsKept)
{
    const QDir dir(temp.path());
    for (const char* name : {"untitled13.raw", "untitled13.dat"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("recorded\r\n");
    }
    leaveStaleLock(dir.filePath(QStringLiteral("untitled13.lock")));

    ui.queueAnswer(0); // "No" to the release notes
    OpenFirstWindow();
    EXPECT_TRUE(windowManager().WindowInUse(0));
    ASSERT_EQ(ui.errors().size(), 1);
    const QString& message = ui.errors()[0];
    EXPECT_TRUE(message.startsWith(QStringLiteral("A recording was not closed when Quillmark last ended.")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(temp.path()))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("untitled13.raw")));
    EXPECT_TRUE(message.contains(QStringLiteral("untitled13.dat")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("untitled13.raw"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("untitled13.dat"))));

    // Told once: the next start says nothing more.
    windowManager().discardAll();
    ui.clear();
    OpenFirstWindow();
    EXPECT_TRUE(ui.errors().isEmpty());
}

// Recordings whose data were saved elsewhere go at the next start, as the message of a failed
// save promises; a recording kept unsaved (its line was lost) stays, and is not reported.
TEST_F(LeftoversAtStart, RecordingsSavedElsewhereAreRemovedAndUnsavedOnesKept)
{
    const QDir dir(temp.path());
    auto write = [&dir](const char* name) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("recorded\r\n");
    };
    for (const char* name : {"untitled10.raw", "untitled10.dat", "untitled10.saved"})
        write(name);
    for (const char* name : {"untitled11.raw", "untitled11.dat"})
        write(name);

    ui.queueAnswer(0); // "No" to the release notes
    OpenFirstWindow();
    EXPECT_TRUE(windowManager().WindowInUse(0));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("untitled11.dat"), QStringLiteral("untitled11.raw")}));
}

} // namespace

// The desktop's opener, played by small scripts: the target reaches it as the one argument, and
// when the opener is missing or ends with an error, exactly one message names the target.
#include "foundation/DesktopOpener.h"

#include "foundation/ScriptedInteraction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace qm;

namespace {

// The opener is one object shared by the whole process, so the fixture puts its program back after
// each test. The scripts, and the file they write, live in a temporary folder of the test's own.
class DesktopOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt allows one application object at a time, so one is made just when none exists. argc
        // is static because QCoreApplication keeps a reference to it.
        if (!QCoreApplication::instance()) {
            static int argc = 0;
            app_ = std::make_unique<QCoreApplication>(argc, nullptr);
        }
        ASSERT_TRUE(dir_.isValid());
        ui_.install();
        saved_ = DesktopOpener::instance().program;
    }
    void TearDown() override
    {
        // Wait first: a script still running would write into dir_, which is deleted with the
        // fixture right after this.
        DesktopOpener::instance().waitForOpeners(10000);
        DesktopOpener::instance().program = saved_;
    }

    // An opener that notes its arguments and ends with the given code.
    QString opener(int exitCode)
    {
        // The exit code is part of the file name because the messages quote that name, as in
        // "opener-3 ended with error 3".
        const QString path = dir_.filePath(QStringLiteral("opener-%1").arg(exitCode));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // printf repeats its format for each argument, so a target split at a blank would show up
        // as two lines. ">>" appends, which keeps the lines of several runs.
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\nexit %2\n")
                    .arg(dir_.filePath(QStringLiteral("arguments")))
                    .arg(exitCode)
                    .toUtf8());
        // Closing writes out the buffered text and must come before the start: Linux refuses to
        // run a file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Gives an empty string when no script has run yet, since the file is then missing.
    QString arguments() const
    {
        QFile f(dir_.filePath(QStringLiteral("arguments")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Declared first, so it is destroyed last, after the members below; it stays null when an
    // application already existed.
    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir dir_;
    ScriptedInteraction ui_;
    QString saved_;
};

const QString kManual = QStringLiteral("/opt/quillmark/Help Files/Manual.pdf");

TEST_F(DesktopOpenerTest, TheTargetReachesTheOpenerAndASuccessSaysNothing)
{
    DesktopOpener& o = DesktopOpener::instance();
    o.program = opener(0);
    EXPECT_TRUE(o.open(kManual));
    EXPECT_TRUE(o.open(QStringLiteral("https://example.org/quillmark")));
    o.waitForOpeners(10000);
    EXPECT_EQ(o.running(), 0);
    // The two openers run side by side, so either may write its line first.
    QStringList lines = arguments().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorting gives a fixed order: "/" comes before "h", so the file precedes the web address.
    lines.sort();
    EXPECT_EQ(lines, QStringList({kManual, QStringLiteral("https://example.org/quillmark")}));
    EXPECT_TRUE(ui_.errors().isEmpty());
}

TEST_F(DesktopOpenerTest, AnOpenerThatFailsIsToldOnceNamingTheFile)
{
    struct Case {
        int exitCode;
        const char* reason;
    } cases[] = {
        {3, "no program that opens this kind of document is installed (opener-3 ended with error 3)."},
        {4, "the program that opens it reported a failure (opener-4 ended with error 4)."},
        {2, "the file was not found (opener-2 ended with error 2)."},
        {1, "the opener reported a failure (opener-1 ended with error 1)."},
    };
    for (const Case& c : cases) {
        // Drops the previous case's message, so the count of one below holds for each exit code.
        ui_.clear();
        DesktopOpener& o = DesktopOpener::instance();
        o.program = opener(c.exitCode);
        // open() reports just the start. The exit code is known later, so the error may be read
        // only after waitForOpeners().
        EXPECT_TRUE(o.open(kManual)) << "it started";
        o.waitForOpeners(10000);
        ASSERT_EQ(ui_.errors().size(), 1) << c.exitCode;
        EXPECT_EQ(ui_.errors().first(),
                  QStringLiteral("The desktop could not open \"") + kManual + QStringLiteral("\": ") + QLatin1String(c.reason));
    }
}

TEST_F(DesktopOpenerTest, NoOpenerIsToldOnceNamingTheFileAndWhatToInstall)
{
    DesktopOpener& o = DesktopOpener::instance();
    o.program = dir_.filePath(QStringLiteral("no-such-opener"));
    EXPECT_FALSE(o.open(kManual));
    // Waiting here as well shows that no second message follows the one given by the failed start.
    o.waitForOpeners(10000);
    ASSERT_EQ(ui_.errors().size(), 1);
    EXPECT_EQ(ui_.errors().first(), QStringLiteral("The desktop could not open \"") + kManual
                                        + QStringLiteral("\": there is no program to open it with (")
                                        + o.program + QStringLiteral(" was not found)."));
    // The desktop's own opener names the package that brings it.
    EXPECT_EQ(DesktopOpener::NoOpenerMessage(QStringLiteral("/tmp/Quillmark/"), QStringLiteral("xdg-open")),
              QStringLiteral("The desktop could not open \"/tmp/Quillmark/\": there is no program to open it with "
                             "(xdg-open was not found; it comes with the package xdg-utils)."));
    // A file that is there but cannot be run is no opener either.
    ui_.clear();
    QFile plain(dir_.filePath(QStringLiteral("not-a-program")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // A newly written file has no execute permission, which is what makes this one unfit as an
    // opener.
    plain.close();
    o.program = plain.fileName();
    EXPECT_FALSE(o.open(kManual));
    o.waitForOpeners(10000);
    EXPECT_EQ(ui_.errors().size(), 1);
}

} // namespace

/*
 * Checks how a target turns into a URL, and that opening, folder browsing and colour picking all
 * go through the installed interaction. A ScriptedInteraction takes the place of the desktop: a
 * test installs it, queues the answers, makes the call, and then reads the recorded events or the
 * last colour request. The installed interaction is shared by the whole process, so it has to be
 * in place before the call under test.
 */
#include "foundation/ShellServices.h"

#include "foundation/CommonSettings.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

TEST(ShellServices, TargetsBecomeAddresses)
{
    struct Case {
        const char* target;
        const char* url;
    } cases[] = {
        {"https://example.org/quillmark", "https://example.org/quillmark"},
        {"HTTP://example.org", "http://example.org"},
        {"mailto:help@example.org", "mailto:help@example.org"},
        {"/tmp/Help Files/Manual.pdf", "file:///tmp/Help Files/Manual.pdf"},
        {"/tmp/data\\cast 1.raw", "file:///tmp/data/cast 1.raw"},
        {"/tmp/data/", "file:///tmp/data/"},
    };
    // toString() gives the readable form of a URL, so a blank stays a blank and is not written as
    // %20.
    for (const Case& c : cases)
        EXPECT_EQ(ShellTargetUrl(QString::fromUtf8(c.target)).toString(), QString::fromUtf8(c.url)) << c.target;
    EXPECT_TRUE(ShellTargetUrl(QStringLiteral("/tmp/x y.htm")).isLocalFile());
}

TEST(ShellServices, OpenAndBrowseGoThroughTheInteraction)
{
    ScriptedInteraction ui;
    ui.install();
    OpenWithShell(QStringLiteral("mailto:help@example.org"));
    OpenFolderWithShell(QStringLiteral("/tmp/"), 2);
    ASSERT_EQ(ui.count(ScriptedInteraction::Kind::Shell), 2);
    EXPECT_EQ(ui.events()[0].text, QStringLiteral("mailto:help@example.org"));
    EXPECT_EQ(ui.events()[1].text, QStringLiteral("/tmp/"));

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // One answer for two calls: the first takes it, the second finds nothing queued and so counts
    // as cancelled.
    ui.queueFolder(QStringLiteral("/data/casts"));
    EXPECT_EQ(BrowseForFolder(data.path()), QStringLiteral("/data/casts"));
    EXPECT_EQ(ui.events().back().extra.value(0), AddBackslash(data.path()));
    // Cancelled: empty.
    EXPECT_EQ(BrowseForFolder(data.path()), QString());
    EXPECT_TRUE(IsWin2000OrLater());
}

// The folder picker starts in the folder given when it exists, else in the home folder, never
// in the file-system root.
TEST(ShellServices, TheFolderPickerStartsInTheHomeFolderWithoutAnExistingFolder)
{
    QTemporaryDir home;
    QTemporaryDir real;
    ASSERT_TRUE(home.isValid() && real.isValid());
    // HOME belongs to the whole process, so the old value is kept and put back at the end.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const QString homeFolder = AddBackslash(QDir::toNativeSeparators(home.path()));
    ScriptedInteraction ui;
    ui.install();
    const struct {
        QString given;
        QString start;
    } cases[] = {
        {QString(), homeFolder},
        {QStringLiteral("\\"), homeFolder},
        {QStringLiteral("/"), homeFolder},
        {real.path() + QStringLiteral("/gone"), homeFolder},
        {real.path(), AddBackslash(real.path())},
    };
    for (const auto& c : cases) {
        // No answer is queued, so the result is ignored; only the start folder recorded with the
        // event matters here.
        BrowseForFolder(c.given);
        EXPECT_EQ(ui.events().back().extra.value(0), c.start) << c.given.toStdString();
    }
    // Detaches ui while it is still alive.
    setInteraction(nullptr);
    qputenv("HOME", oldHome);
}

TEST(ShellServices, PickColorLeavesTheColourAloneWhenCancelled)
{
    ScriptedInteraction ui;
    ui.install();
    qint32 chosen = 0x123456;
    ui.queueColour(std::nullopt);
    // The last two numbers are top and left, in that order, so 200 is the left edge.
    EXPECT_FALSE(PickColor(0x00FF00, false, true, true, 100, 200, chosen));
    EXPECT_EQ(chosen, 0x123456);
    EXPECT_EQ(ui.lastColourRequest.left, 200);
    EXPECT_TRUE(ui.lastColourRequest.showAutomatic);
    ui.queueColour(kAutomaticColour);
    EXPECT_TRUE(PickColor(0x00FF00, false, true, true, 100, 200, chosen));
    EXPECT_EQ(chosen, qint32(0x8000000F));
    // The same 32 bits read as a signed number: 2147483663 - 4294967296 = -2147483633.
    EXPECT_EQ(chosen, -2147483633);
}

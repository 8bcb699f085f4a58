/*
 * Drives the About box and the debug window with mouse and key events and checks their texts,
 * their sizes, what each click opens and which clicks close the box. showSplash() gives the box
 * and current() is null once it has closed; whatever a click opens or reports ends up in the
 * ScriptedInteraction. The fixture writes both folder paths to temporary settings before a box is
 * made. InstanceNumber, DebugMode and the two About addresses are globals, so tests set them and
 * put them back.
 */
#include "foundation/gui/AboutBox.h"
#include "foundation/gui/DialogSupport.h"

#include "DialogTestSupport.h"
#include "foundation/CommonSettings.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Settings.h"
#include "support/TempSettings.h"

#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace about_box_test {

// Plays a left click in the middle of the widget, since a plain label has no click() to call. The
// press reports the left button as held and the release reports none, as Qt does for a real mouse.
// sendEvent delivers at once, so the effects can be checked as soon as this returns.
void click(QWidget* w)
{
    const QPointF p(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(appDir_.isValid());
        SaveSetting(QStringLiteral("App"), QStringLiteral("Path"), appDir_.path());
        SaveSetting(QStringLiteral("App"), QStringLiteral("TempPath"), tempDir_.path());
        ui_.install();
        // With a single copy the box shows no instance line; the tests raise the number to get
        // one.
        InstanceNumber = 1;
        DebugMode = 0;
    }
    void TearDown() override
    {
        AboutOrvik::unload();
        // No event loop runs between tests, so objects marked with deleteLater would linger.
        // Delivering the deferred deletes here destroys the box before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        InstanceNumber = 0;
    }
    // Declared first, so it is built before the other members and destroyed after them.
    test::TempSettings settings_;
    QTemporaryDir appDir_;
    QTemporaryDir tempDir_;
    ScriptedInteraction ui_;
};

TEST_F(AboutBoxTest, ShowsVersionFoldersAndTheInstance)
{
    AboutOrvik* box = AboutOrvik::showSplash();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Quillmark"));
    EXPECT_EQ(box->VersionLabel->text(), QStringLiteral("Version 2.82"));
    // The folders exactly as they are, without blanks put in; they may break after a separator.
    const auto shown = [](const QLabel* l) { return QString(l->text()).remove(QChar(0x200B)); };
    // U+200B, the zero-width space, marks where a path may break; it is taken out before
    // comparing.
    EXPECT_EQ(shown(box->AppDirLabel), GetAppFolder());
    EXPECT_EQ(shown(box->TempDirLabel), GetLongPath(GetTempFolder()));
    EXPECT_FALSE(box->AppDirLabel->text().contains(QLatin1Char(' '))) << box->AppDirLabel->text().toStdString();
    EXPECT_FALSE(box->TempDirLabel->text().contains(QLatin1Char(' '))) << box->TempDirLabel->text().toStdString();
    EXPECT_FALSE(box->TempDirLabel->text().contains(QStringLiteral("Instance")));
    EXPECT_EQ(box->Command1->text(), QStringLiteral("Close"));
    EXPECT_EQ(box->debugButton->text(), QStringLiteral("debug"));

    // A third copy shows its number under the temporary folder on the next activation.
    InstanceNumber = 3;
    box->refresh();
    EXPECT_TRUE(box->TempDirLabel->text().endsWith(QStringLiteral("\nInstance 3")));
}

TEST_F(AboutBoxTest, HasAFixedSizeThatFitsItsTextsAndNoMinimiseOrMaximise)
{
    AboutOrvik* box = AboutOrvik::showSplash();
    const Qt::WindowFlags flags = box->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes are what fix a window's size in Qt. The width is the same in
    // each state and only the height follows the text: heightForWidth gives the height the wrapped
    // text needs, and the label must not be lower than that.
    const auto fixedAndWhole = [box](const char* when) {
        EXPECT_EQ(box->minimumSize(), box->maximumSize()) << when;
        EXPECT_EQ(box->size(), box->minimumSize()) << when;
        EXPECT_EQ(box->width(), Px(7020)) << when;
        // Nothing of the folder texts is cut off at the bottom.
        const QLabel* temp = box->TempDirLabel;
        EXPECT_GE(temp->height(), temp->heightForWidth(temp->width())) << when;
        EXPECT_LE(box->Command1->geometry().bottom(), box->height()) << when;
    };
    fixedAndWhole("as the splash");
    const int oneLine = box->height();

    // A longer text makes the box taller and it stays fixed at its new size.
    InstanceNumber = 3;
    box->refresh();
    fixedAndWhole("with the instance");
    EXPECT_GT(box->height(), oneLine);
    test::typeKey(box, Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier);
    fixedAndWhole("with the diagnostics");
    // And shorter again, smaller again.
    InstanceNumber = 1;
    // Rewrites the label from the current state, so the diagnostics go as well as the instance
    // line and the height must return to exactly what it was.
    box->refresh();
    fixedAndWhole("back to one copy");
    EXPECT_EQ(box->height(), oneLine);
}

TEST_F(AboutBoxTest, FolderClicksOpenTheFoldersAndOnlyTheTemporaryOneCloses)
{
    AboutOrvik* box = AboutOrvik::showSplash();
    click(box->AppDirLabel);
    EXPECT_EQ(AboutOrvik::current(), box) << "clicking the program folder leaves the box open";
    ASSERT_EQ(ui_.count(ScriptedInteraction::Kind::Shell), 1);
    EXPECT_EQ(ui_.events().back().text, GetAppFolder());
    click(box->TempDirLabel);
    // The click opens the path as GetTempFolder gives it, although the label shows its long form.
    EXPECT_EQ(ui_.events().back().text, GetTempFolder());
    // This click closes the box, so current() is asked and the old pointer is not used again.
    EXPECT_EQ(AboutOrvik::current(), nullptr);
}

TEST_F(AboutBoxTest, VersionOpensTheReleaseNotesOrSaysWhereTheyAreMissing)
{
    AboutOrvik* box = AboutOrvik::showSplash();
    click(box->VersionLabel);
    // The release notes are not there in this set-up, so the click leads to an error that names
    // the folder, and the box closes all the same.
    ASSERT_EQ(ui_.errors().size(), 1);
    EXPECT_EQ(ui_.errors().first(), QStringLiteral("Sorry, I can't find the file \"releasenotes.htm\" in the folder ")
                                        + GetHelpFolder());
    EXPECT_EQ(AboutOrvik::current(), nullptr);
}

TEST_F(AboutBoxTest, LinksOpenWithTheShell)
{
    // Set before the box is shown, since showing it decides whether the web link is visible.
    AboutWebAddress = QStringLiteral("https://example.org/quillmark");
    AboutSupportMail = QStringLiteral("help@example.org");
    AboutOrvik* box = AboutOrvik::showSplash();
    EXPECT_TRUE(box->WebLinkBox->isVisible());
    click(box->MailLinkBox);
    EXPECT_EQ(ui_.events().back().text, QStringLiteral("mailto:help@example.org"));
    // Asked for anew after the click, so that the test does not depend on the old pointer still
    // being live.
    box = AboutOrvik::showSplash();
    click(box->WebLinkBox);
    EXPECT_EQ(ui_.events().back().text, QStringLiteral("https://example.org/quillmark"));
    // Needed for the check below, and it keeps the addresses out of later tests.
    AboutWebAddress.clear();
    AboutSupportMail.clear();
    box = AboutOrvik::showSplash();
    EXPECT_FALSE(box->WebLinkBox->isVisible());
}

TEST_F(AboutBoxTest, AModifierKeyShowsTheDiagnostics)
{
    AboutOrvik* box = AboutOrvik::showSplash();
    test::typeKey(box, Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier);
    const QStringList lines = box->TempDirLabel->text().split(QLatin1Char('\n'));
    // An ASSERT, because the lines below index into the list and would run past its end if it were
    // shorter.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("Prev Instance: False"));
    EXPECT_EQ(lines[1], QStringLiteral("Current directory: ") + QDir::toNativeSeparators(QDir::currentPath()));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("handle: ")));
}

TEST_F(AboutBoxTest, TheDebugButtonSwitchesTheFlagAndTheWindowOutlivesTheBox)
{
    AboutOrvik* box = AboutOrvik::showSplash();
    box->debugButton->click();
    EXPECT_EQ(DebugMode, 1);
    // Checked before shared() is called, so the window looked at is the one the button brought up.
    ASSERT_TRUE(DebugForm::exists());
    DebugForm* debug = &DebugForm::shared();
    EXPECT_TRUE(debug->isVisible());
    EXPECT_EQ(debug->windowTitle(), QStringLiteral("Form1"));
    box->debugButton->click();
    EXPECT_EQ(DebugMode, 0);
    EXPECT_TRUE(debug->isVisible()) << "switching the flag off leaves the window open";

    // Closing the box and the debug window by their close boxes: the debug window is hidden,
    // never destroyed, so whoever holds it keeps a live window.
    box->Command1->click();
    // Really destroys the closed box. A debug window owned by the box would go with it here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(AboutOrvik::current(), nullptr);
    debug->appendLine(QStringLiteral("line 1"));
    debug->close();
    // Would destroy the debug window if closing it had marked it for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(DebugForm::exists());
    EXPECT_EQ(&DebugForm::shared(), debug);
    EXPECT_FALSE(debug->isVisible());
    // Text can still be added while the window is hidden, and the earlier line is kept.
    debug->appendLine(QStringLiteral("line 2"));
    EXPECT_EQ(debug->Label1->text(), QStringLiteral("line 1\nline 2"));
    // On this form Command1 clears the text.
    debug->Command1->click();
    EXPECT_EQ(debug->Label1->text(), QString());
}

TEST(DebugForm, TheTextTakesTheRestOfTheWindowAndNeverLessThanNothing)
{
    DebugForm form;
    form.show();
    form.resize(400, 500);
    // Lets the resize reach the form, which then fits its label, before anything is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Label1->width(), 400 - form.Label1->x());
    EXPECT_EQ(form.Label1->height(), 500 - form.Label1->y());
    form.resize(5, 20);
    QCoreApplication::processEvents();
    // The window system may refuse a size as small as 5 by 20, so the real width and height are
    // used. Where the label starts beyond the window's edge the difference is negative and counts
    // as 0.
    EXPECT_EQ(form.Label1->width(), std::max(0, form.width() - form.Label1->x()));
    EXPECT_EQ(form.Label1->height(), std::max(0, form.height() - form.Label1->y()));
    EXPECT_GE(form.Label1->height(), 0);
}

} // namespace about_box_test

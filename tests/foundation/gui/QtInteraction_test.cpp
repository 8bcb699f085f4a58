/*
 * Drives QtInteraction, mostly through its Interaction base, and answers the windows it opens as
 * an operator would. Calls that wait for an answer are preceded by an action that reads the window
 * and then closes it; the progress window does not block, so its tests work on it directly.
 * Answers come back as return values, through reference arguments and in the shared DialogResult.
 * Tests that go through free functions such as OpenHelpFile and PickColor install the interaction
 * with setInteraction first and remove it before it goes out of scope.
 */
#include "foundation/gui/QtInteraction.h"

#include "DialogTestSupport.h"
#include "foundation/gui/ColourPick.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/MessageDialogs.h"
#include "foundation/gui/ProgressForm.h"
#include "foundation/gui/QuestionBox.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"
#include "foundation/Wait.h"
#include "support/TempSettings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qm;
using qm::test::whenOpen;

TEST(QtInteraction, StopGoesThroughTheInteractionAndLeavesTheWindowToItsCaller)
{
    QtInteraction qt;
    Interaction& ui = qt;
    // The loop below runs only while dialogCancelled() is false, so a -1 left by an earlier test
    // must not be seen here.
    DialogResult = 1;
    ui.progressBegin(QStringLiteral("Quillmark Processing"), QStringLiteral("cast.raw; cast.cal"));
    ui.progressSetRange(0, 4000);
    ui.progressSetValue(1000);
    ProgressForm* form = qt.progressWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quillmark Processing"));
    EXPECT_EQ(form->message(), QStringLiteral("cast.raw; cast.cal"));
    // The bar is read in thousandths of its range: 1000 of 4000 is 250.
    EXPECT_EQ(form->barPermille(), 250);
    EXPECT_EQ(form->Cancel_Button->text(), QStringLiteral("Stop"));

    // An operation in steps: each step checks the cancel flag the way every long operation
    // does; the operator presses Stop during the third step.
    int steps = 0;
    // In step 3 the bar is set to 1200 and Stop is clicked. The step finishes, the condition then
    // sees the flag, and steps stays at 3. The limit of 10, which would bring the bar to 4000,
    // ends the loop even if Stop had no effect.
    while (!dialogCancelled() && steps < 10) {
        ++steps;
        ui.progressSetValue(steps * 400);
        if (steps == 3)
            form->Cancel_Button->click();
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(DialogResult, -1);
    EXPECT_TRUE(form->isVisible()) << "Stop leaves the window to its caller";
    // The close box and Escape ask to stop too, and do not close it.
    DialogResult = 1;
    // The flag was put back to 1 just before, so the -1 that follows comes from this close and not
    // from the earlier click.
    form->close();
    EXPECT_EQ(DialogResult, -1);
    EXPECT_TRUE(form->isVisible());
    ui.progressEnd();
    // The window is given up here, so the form pointer must not be used from now on.
    EXPECT_EQ(qt.progressWindow(), nullptr);
}

TEST(QtInteraction, QuestionsUseTheQuestionBox)
{
    QtInteraction qt;
    Interaction& ui = qt;
    whenOpen(QStringLiteral("YesNoCancelForm"), [](QWidget* w) {
        static_cast<YesNoCancelForm*>(w)->NoButton->click();
    });
    // The answer follows the button and not its caption: NoButton, here reading "Don't Save",
    // gives 0, while YesButton gives 1 in the second question.
    EXPECT_EQ(ui.askUser(QStringLiteral("Save changes?"), QStringLiteral("Save As..."), QStringLiteral("Don't Save"),
                         QStringLiteral("Cancel"), 1, -1),
              0);
    EXPECT_EQ(DialogResult, 0);

    // A data window slot to centre on.
    QWidget window;
    window.setGeometry(50, 60, 700, 500);
    window.show();
    // The last argument of askUser is handed to this function as the slot. Only slot 3 leads to
    // the window; for any other it returns null.
    qt.windowForSlot = [&window](int slot) { return slot == 3 ? &window : nullptr; };
    whenOpen(QStringLiteral("YesNoCancelForm"), [&window](QWidget* w) {
        // Only the height is compared, within 2 pixels. The window runs from y 60 to 559, so
        // without a frame its centre is at 309.
        EXPECT_NEAR(w->frameGeometry().center().y(), window.frameGeometry().center().y(), 2);
        static_cast<YesNoCancelForm*>(w)->YesButton->click();
    });
    EXPECT_EQ(ui.askUser(QStringLiteral("Q"), QStringLiteral("Yes"), QStringLiteral("No"), QString(), 1, 3), 1);
}

TEST(QtInteraction, ErrorsUseTheErrorWindowWithABeepEach)
{
    QtInteraction qt;
    Interaction& ui = qt;
    // The error window is shared by the whole process and may have beeped in earlier tests, so the
    // count is compared with its value at the start.
    const int beepsBefore = ErrorForm::shared().beeps();
    QStringList seen;
    whenOpen(QStringLiteral("ErrorForm"), [&seen](QWidget* w) {
        seen << static_cast<ErrorForm*>(w)->message();
        static_cast<ErrorForm*>(w)->Cancel->click();
    });
    ui.showError(QStringLiteral("Error while closing port: gone"));
    whenOpen(QStringLiteral("ErrorForm"), [&seen](QWidget* w) {
        seen << static_cast<ErrorForm*>(w)->message();
        // Escape has to close the window just as OK does, or the showError waiting on it would not
        // return.
        test::typeKey(w, Qt::Key_Escape);
    });
    ui.showError(QStringLiteral("Can Not Start While Downloading"));
    // The second message replaces the first; the window is reused and was hidden by OK.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Error while closing port: gone"),
                                 QStringLiteral("Can Not Start While Downloading")}));
    EXPECT_EQ(ErrorForm::shared().beeps(), beepsBefore + 2);
    EXPECT_FALSE(ErrorForm::shared().isVisible());
}

TEST(QtInteraction, OkCancelAnswersAndTitle)
{
    QtInteraction qt;
    Interaction& ui = qt;
    whenOpen(QStringLiteral("OKCancelForm"), [](QWidget* w) {
        auto* f = static_cast<OKCancelForm*>(w);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Caption")); // no title given
        // The result already reads -1 while the window waits. OK turns it into 1, and the close
        // box leaves the answer at cancel.
        EXPECT_EQ(DialogResult, -1);
        f->OKButton->click();
    });
    EXPECT_TRUE(ui.okCancel(QString(), QStringLiteral("Erase the cast?")));
    EXPECT_EQ(DialogResult, 1);
    whenOpen(QStringLiteral("OKCancelForm"), [](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Erase"));
        w->close(); // by its close box
    });
    // Given a title, the window shows it in place of the default one. Closing it by its close box
    // answers false, as Cancel does below.
    EXPECT_FALSE(ui.okCancel(QStringLiteral("Erase"), QStringLiteral("Erase the cast?")));
    EXPECT_EQ(DialogResult, -1);
    whenOpen(QStringLiteral("OKCancelForm"), [](QWidget* w) { static_cast<OKCancelForm*>(w)->Cancel_Button->click(); });
    EXPECT_FALSE(ui.okCancel(QStringLiteral("Erase"), QStringLiteral("Erase the cast?")));
}

// The save dialog with filters: it opens on the filter asked for, tells which one the operator
// chose, and leaves the replace question to its caller (an existing file is taken unasked).
TEST(QtInteraction, SaveDialogReportsTheChosenFilterAndDoesNotAskAboutReplacing)
{
    QTemporaryDir dir;
    // The file exists before the dialog opens, so accepting its name is just the case in which a
    // save dialog would normally ask about replacing.
    QFile existing(dir.filePath(QStringLiteral("a.raw")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    const QStringList filters{QStringLiteral("Raw and Calibrated Data (*.raw *.dat)"),
                              QStringLiteral("Raw Data Only (*.raw)"), QStringLiteral("Calibrated Data Only (*.dat)")};
    QtInteraction qt;
    Interaction& ui = qt;
    QStringList shownFilters;
    QString preselected;
    // The filters are read before the action changes them, as afterwards the preselected one could
    // no longer be told.
    whenOpen(QStringLiteral("SaveAsDialog"), [&](QWidget* w) {
        auto* d = static_cast<QFileDialog*>(w);
        shownFilters = d->nameFilters();
        preselected = d->selectedNameFilter();
        d->selectNameFilter(filters.at(2));
        d->selectFile(dir.filePath(QStringLiteral("a.raw")));
        // QFileDialog declares accept() protected, while in QDialog it is public. The call through
        // the base is virtual, so it still runs the file dialog's own version.
        static_cast<QDialog*>(d)->accept(); // the dialog's own accept, as its Save button
    });
    // The index counts from 1 and goes both ways: 2 preselects filters.at(1), and the operator's
    // choice of filters.at(2) comes back as 3.
    int index = 2;
    QString chosen;
    ASSERT_TRUE(ui.saveFileNameFiltered(QStringLiteral("Save As"), dir.filePath(QStringLiteral("cast")), filters, index, chosen));
    EXPECT_EQ(shownFilters, filters);
    EXPECT_EQ(preselected, filters.at(1));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(chosen, QDir::toNativeSeparators(dir.filePath(QStringLiteral("a.raw"))));

    whenOpen(QStringLiteral("SaveAsDialog"), [](QWidget* w) { static_cast<QFileDialog*>(w)->reject(); });
    EXPECT_FALSE(ui.saveFileNameFiltered(QStringLiteral("Save As"), dir.filePath(QStringLiteral("cast")), filters, index, chosen));
    // A cancelled dialog leaves the index at the 3 of the last choice.
    EXPECT_EQ(index, 3);
}

// Stands in for the desktop: records what it was asked to open.
class DesktopCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> seen;
public Q_SLOTS:
    // The desktop services find this slot by the string "open" given at registration, through the
    // meta-object. A new name here would still compile, but the links would no longer arrive.
    void open(const QUrl& url) { seen << url; }
};

TEST(QtInteraction, ShellOpensThroughTheDesktop)
{
    QtInteraction qt;
    Interaction& ui = qt;
    DesktopCatcher desktop;
    // One handler for each scheme used below, so that no browser or mail program is started by the
    // test.
    for (const char* scheme : {"https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    ui.openWithShell(QStringLiteral("https://example.org/quillmark"));
    ui.openWithShell(QStringLiteral("mailto:help@example.org"));
    ui.openWithShell(QStringLiteral("/tmp/Help Files/releasenotes.htm"));
    // Handlers are registered for the whole process, so they are removed before other tests open
    // anything.
    for (const char* scheme : {"https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    ASSERT_EQ(desktop.seen.size(), 3);
    EXPECT_EQ(desktop.seen[0], QUrl(QStringLiteral("https://example.org/quillmark")));
    EXPECT_EQ(desktop.seen[1], QUrl(QStringLiteral("mailto:help@example.org")));
    // A plain path is expected to arrive as a file URL, with the space in the folder name kept
    // intact.
    EXPECT_EQ(desktop.seen[2], QUrl::fromLocalFile(QStringLiteral("/tmp/Help Files/releasenotes.htm")));
}

TEST(QtInteraction, AHelpDocumentTheDesktopCannotOpenIsToldOnceNamingTheFile)
{
    // The help document is there, but nothing on this desktop opens it (the offscreen
    // platform has no opener at all).
    test::TempSettings settings;
    QTemporaryDir app;
    ASSERT_TRUE(QDir(app.path()).mkpath(QStringLiteral("Help Files")));
    QFile manual(app.path() + QStringLiteral("/Help Files/Manual.pdf"));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
    // Points the program's folder at the temporary one, so the manual is looked for in the "Help
    // Files" folder made above.
    SaveSetting(QStringLiteral("App"), QStringLiteral("Path"), app.path());
    QtInteraction qt;
    setInteraction(&qt);
    // The operator reads every error window that opens and presses OK.
    QStringList told;
    // A repeating timer is used instead of whenOpen, which answers a single window. Here a second
    // message must be seen and counted too, since the test is that there is exactly one.
    QTimer reader;
    reader.setInterval(5);
    // The timer also fires inside the modal loop of an error window, which is how OK gets pressed
    // while OpenHelpFile is still waiting.
    QObject::connect(&reader, &QTimer::timeout, [&told] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<ErrorForm*>(w); form && form->isVisible()) {
                told << form->message();
                form->Cancel->click();
            }
    });
    reader.start();
    OpenHelpFile(QStringLiteral("Manual.pdf"));
    // Work still queued by the call runs now, while the reader can answer a late message and count
    // it.
    QCoreApplication::processEvents();
    reader.stop();
    setInteraction(nullptr);
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(told.first(), QStringLiteral("The desktop could not open \"") + GetHelpFolder()
                                + QStringLiteral("Manual.pdf\": there is no program to open it with."));
}

TEST(QtInteraction, ColourChoiceOffersAutoAndCurrent)
{
    QtInteraction qt;
    setInteraction(&qt);
    ColourRequest r;
    r.current = 0x0000FF; // red in 0x00BBGGRR
    r.showCurrent = true;
    r.showAutomatic = true;
    // An arbitrary start value, which shows whether PickColor wrote an answer.
    qint32 chosen = 7;
    whenOpen(QStringLiteral("ColorSelectForm"), [](QWidget* w) {
        auto* f = static_cast<ColorSelectForm*>(w);
        EXPECT_TRUE(f->AutoButton->isVisible());
        EXPECT_TRUE(f->CurrentColorButton->isVisible());
        // The lowest byte is the red one, so 0x0000FF has to be shown as QColor(255, 0, 0).
        EXPECT_EQ(f->CurrentColorButton->shownColour(), QColor(255, 0, 0));
        QTest::mouseClick(f->AutoButton, Qt::LeftButton);
    });
    EXPECT_TRUE(PickColor(r.current, r.isAutomatic, r.showCurrent, r.showAutomatic, r.top, r.left, chosen));
    EXPECT_EQ(chosen, kAutomaticColour);

    whenOpen(QStringLiteral("ColorSelectForm"), [](QWidget* w) {
        auto* f = static_cast<ColorSelectForm*>(w);
        EXPECT_FALSE(f->AutoButton->isVisible());
        EXPECT_FALSE(f->CurrentColorButton->isVisible());
        QTest::mouseClick(f->ColorSwatch[9], Qt::LeftButton);  // blue
    });
    // With both flags false, the automatic and the current colour are not offered, and their
    // buttons must be hidden.
    EXPECT_TRUE(PickColor(r.current, false, false, false, r.top, r.left, chosen));
    // Blue is the high byte of 0x00BBGGRR, so pure blue comes back as 0xFF0000 and not as
    // 0x0000FF.
    EXPECT_EQ(chosen, 0xFF0000);

    chosen = 7;
    whenOpen(QStringLiteral("ColorSelectForm"),
             [](QWidget* w) { QTest::mouseClick(static_cast<ColorSelectForm*>(w)->ColorCancel, Qt::LeftButton); });
    EXPECT_FALSE(PickColor(r.current, false, true, true, r.top, r.left, chosen));
    // A cancelled choice returns false and leaves the caller's variable as it was, so the 7 set
    // before is still there.
    EXPECT_EQ(chosen, 7);
    setInteraction(nullptr);
}

#include "QtInteraction_test.moc"

// The operator is in another program while an exchange runs (no window of this one is active):
// a box the exchange raises still opens over the program's current window, not at a place of the
// window manager's choosing.
TEST(QtInteraction, BoxesOpenOverTheCurrentWindowWhenNoWindowIsActive)
{
    QWidget current;
    current.setGeometry(20, 30, 320, 240);
    current.show();
    // Names the window that boxes fall back on when the application has no active one.
    SetCurrentWindowSource([&current] { return &current; });
    // Some platforms do not let go of the active window on request. The fallback would then not be
    // used, so the result is checked before going on.
    QApplication::setActiveWindow(nullptr);
    if (QApplication::activeWindow())
        GTEST_SKIP() << "this platform keeps a window active";

    QtInteraction qt;
    struct Case {
        const char* name;
        std::function<void()> ask;
    };
    // The name of each case is also the object name that whenOpen waits for, so it has to match
    // the window the call opens.
    const std::vector<Case> cases{
        {"OptionForm",
         [&qt] {
             qt.chooseOption(QStringLiteral("Calibration Due"), QStringLiteral("It is old."),
                             QStringLiteral("Next Reminder"), {QStringLiteral("1 Day"), QStringLiteral("1 Week")}, 0);
         }},
        {"OKCancelForm", [&qt] { qt.okCancel(QStringLiteral("Quillmark"), QStringLiteral("Go on?")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPoint centre;
        QWidget* parent = nullptr;
        whenOpen(QString::fromLatin1(c.name), [&](QWidget* w) {
            // Centre and parent are copied while the box is open, as the box is not to be relied
            // on once its call has returned.
            centre = w->geometry().center();
            parent = w->parentWidget();
            w->close();
        });
        c.ask();
        EXPECT_EQ(parent, &current);
        // Looser than exact centring: the middle of the box only has to lie within the current
        // window, which allows for a box moved to stay on the screen.
        EXPECT_TRUE(current.frameGeometry().contains(centre)) << centre.x() << "," << centre.y();
    }
    SetCurrentWindowSource({});
}

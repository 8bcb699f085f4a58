// The calibration editor window driven as the operator drives it: opened modally from a data
// window on each family's calibration, the padlock, typing, the channel box and its keys, the
// buttons, Enter and Esc, and the key combination that recomputes the sigmas.
#include "../../windows/gui/DataWindowFixture.h"
#include "../../foundation/gui/DialogTestSupport.h"
#include "NamedChild.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calworkbench/editor/ViewCalibration.h"
#include "calworkbench/gui/CalibrationForm.h"
#include "foundation/Settings.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <set>

using namespace qm;
using qm::test::Named;

namespace {

using F = CalField;

// The clock given to the editors, so the time stamped on a commit is known: the time box must then
// read "12/13/26 03:04:05".
const QDateTime kNow(QDate(2026, 12, 13), QTime(3, 4, 5), Qt::UTC);

// Turns a short name into the path of a test calibration. Three names lead to files in other
// folders, two of them under a different file name, which is why brillon2 appears as b2.cal in
// captions; the remaining names are taken as file names in calworkbench/data.
QString fixture(const QString& name)
{
    if (name == QLatin1String("brillon6"))
        return test::dataPath(QStringLiteral("link/data/sim-brillon6.cal"));
    if (name == QLatin1String("brillon2"))
        return test::dataPath(QStringLiteral("datafiles/data/b2.cal"));
    if (name == QLatin1String("merlin"))
        return test::dataPath(QStringLiteral("datafiles/data/merlin.cal"));
    return test::dataPath(QStringLiteral("calworkbench/data/") + name + QStringLiteral(".cal"));
}

// Tabs that do not apply are hidden, not removed, so the titles listed here can be fewer than the
// tab indices. Do not use a position in this list as a tab index: File is second for harrier2, yet
// its index is int(CalTab::File).
QStringList visibleTabs(const QTabWidget* tabs)
{
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            out << tabs->tabText(i);
    return out;
}

// Gives two ways to an editor: through a real data window, as the first test does, or straight
// from editor() on the fixture's own calibration. The hooks the tests replace are shared by the
// whole process, so they are saved before and restored after each test.
class CalibrationFormTest : public test::DataWindowFixture {
protected:
    void SetUp() override
    {
        DataWindowFixture::SetUp();
        InstallCalibrationFileAccess();
        savedHooks = calEditorHooks();
        savedView = dataWindowExtensions().viewCalibration;
        savedReprocess = windowReprocessor();
    }
    void TearDown() override
    {
        // The replacement lambdas capture locals of the test body, which are gone by now, so they
        // must not stay installed. They are taken out before the base fixture tears down the rest.
        calEditorHooks() = savedHooks;
        dataWindowExtensions().viewCalibration = savedView;
        windowReprocessor() = savedReprocess;
        DataWindowFixture::TearDown();
    }
    // A loaded editor on the fixture, shown without modality.
    std::unique_ptr<CalibrationForm> editor(const QString& name)
    {
        // Starts from an empty calibration and reads the file again, so a second call in one test
        // drops what the first editor committed. The earlier form points at this same object, so
        // be done with it before calling again.
        cal = CalibrationDataClass();
        EXPECT_TRUE(cal.setSourceFile(fixture(name))) << name.toStdString();
        auto form = std::make_unique<CalibrationForm>(nullptr, [] { return kNow; });
        // The form keeps working on this object: OK writes into it. The 0 is the slot, which the
        // save hook later receives back.
        form->loadCalibration(&cal, 0);
        form->show();
        // Active, as a window the operator opened: its keys and its focus work.
        QApplication::setActiveWindow(form.get());
        return form;
    }
    // Uses key presses rather than setText(), because setText() would also change a read-only box
    // and would not count as an edit by the user.
    void typeInto(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    // A member and not a local of editor(), so that it outlives the forms that point at it.
    CalibrationDataClass cal;
    CalEditorHooks savedHooks;
    std::function<void(int, QWidget*)> savedView;
    WindowReprocessor savedReprocess;
};

// The steps share one window and build on each other: the loop leaves the osprey calibration
// loaded, the gain of 20 is committed to it, and the Save As step at the end expects to find that
// gain in the file.
TEST_F(CalibrationFormTest, ViewOpensTheEditorModallyOnTheWindowsCalibrationOfEachFamily)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    dataWindowExtensions().viewCalibration = [](int slot, QWidget* parent) { ViewCalibrationCommand(slot, parent); };
    int reprocessed = 0;
    // Only counts the calls, so the test can tell whether closing the editor asked for a
    // reprocess.
    windowReprocessor() = [&](DataWindowController&) { ++reprocessed; };
    const struct {
        const char* name;
        QStringList tabs;
        const char* caption;
    } cases[] = {
        {"brillon6", {"General", "Backscatter/fluor.", "Depth"}, "sim-brillon6.cal"},
        {"brillon4", {"General", "Backscattering", "Depth"}, "brillon4.cal"},
        {"brillon2", {"General", "Backscatter/fluor.", "Depth"}, "b2.cal"},
        {"merlin", {"General", "Backscattering", "Depth", "Attenuation"}, "merlin.cal"},
        {"osprey", {"General", "Backscattering", "Depth", "Attenuation"}, "osprey.cal"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(c.calibration().setSourceFile(fixture(QLatin1String(k.name))));
        c.record().CalLoaded = -1;
        // The View item has to be enabled, since trigger() does nothing on a disabled action.
        c.enableCalibrationItems();
        bool seen = false;
        // Set up before the trigger, because the editor is modal and trigger() returns only once
        // it is closed. The Cancel click at the end of the callback is what ends the wait, and the
        // seen flag shows that the callback ran at all.
        test::whenOpen(QStringLiteral("CalibrationForm"), [&](QWidget* d) {
            seen = true;
            EXPECT_TRUE(d->isModal());
            EXPECT_EQ(QApplication::activeModalWidget(), d);
            EXPECT_EQ(d->windowTitle().toStdString(), k.caption);
            EXPECT_EQ(visibleTabs(Named<QTabWidget>(*d, "SSTab")), k.tabs);
            EXPECT_EQ(Named<QTabWidget>(*d, "SSTab")->currentIndex(), 0);
            // Editing is set while the editor is open and must be cleared again after it closes,
            // also when nothing was changed.
            EXPECT_TRUE(c.calibration().Editing);
            QTest::mouseClick(Named<QPushButton>(*d, "Cancel_Button"), Qt::LeftButton);
        });
        Named<QAction>(*w, "ViewCalItem")->trigger();
        EXPECT_TRUE(seen);
        EXPECT_FALSE(c.calibration().Editing);
    }
    // Five openings, all cancelled, must not cause a single reprocess.
    EXPECT_EQ(reprocessed, 0);

    // OK after a typed gain reprocesses the window once; the position is kept.
    test::whenOpen(QStringLiteral("CalibrationForm"), [&](QWidget* d) {
        auto* f = static_cast<CalibrationForm*>(d);
        // The editor opens locked, so the padlock has to be clicked before typing has any effect.
        QTest::mouseClick(f->EditCheck, Qt::LeftButton);
        typeInto(f->box(F::Gain2), QStringLiteral("20"));
        QTest::mouseClick(f->OK_Button, Qt::LeftButton);
    });
    Named<QAction>(*w, "ViewCalItem")->trigger();
    // The first index is the channel counted from 0, the second the gain by its own number: this
    // is Gain 2 of the channel shown as 1.
    EXPECT_EQ(c.calibration().gain(0, 2), 20);
    EXPECT_EQ(reprocessed, 1);
    // Closing the editor stores its position, here under the name CalibrationForm.
    EXPECT_FALSE(GetSetting(QStringLiteral("CalibrationForm"), QStringLiteral("Top"), QString()).isEmpty());

    // A click on the calibration-source box views the calibration too; not while the window
    // shows a processed file, whose values carry their own calibration.
    int views = 0;
    test::whenOpen(QStringLiteral("CalibrationForm"), [&](QWidget* d) {
        ++views;
        QTest::mouseClick(Named<QPushButton>(*d, "Cancel_Button"), Qt::LeftButton);
    });
    QTest::mouseClick(Named<QLineEdit>(*w, "CalSourceBox"), Qt::LeftButton);
    EXPECT_EQ(views, 1);
    // A file name in this entry makes the window count as showing a processed file;
    // updateCalSourceBox() then has to run for the source box to follow.
    c.record().LogFiles[1].FileName = QStringLiteral("cast.dat");
    c.updateCalSourceBox();
    auto countAndClose = [&](QWidget* d) {
        ++views;
        QTest::mouseClick(Named<QPushButton>(*d, "Cancel_Button"), Qt::LeftButton);
    };
    // Were the editor to open, the click would wait in it until this closes it.
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* d = test::openWindowNamed(QStringLiteral("CalibrationForm")))
            countAndClose(d);
    });
    // The timer can fire inside a modal editor's own event loop, so an editor opened by mistake
    // would be counted and closed, and views would become 2 instead of the test hanging. If the
    // click returns at once, stop() cancels the timer before it fires.
    closer.start(300);
    QTest::mouseClick(Named<QLineEdit>(*w, "CalSourceBox"), Qt::LeftButton);
    closer.stop();
    EXPECT_EQ(views, 1);
    // Undone so that the window no longer counts as showing a processed file in the steps that
    // follow.
    c.record().LogFiles[1].FileName.clear();
    c.updateCalSourceBox();
    QApplication::processEvents();

    // Save As goes through the data window's own save dialog; the caption then names the file,
    // and Close after it leaves what was saved.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("copy.cal"));
    // The answer for the save dialog is queued beforehand, since the dialog is asked for in the
    // middle of the Save click.
    ui.queueFile(saved);
    test::whenOpen(QStringLiteral("CalibrationForm"), [&](QWidget* d) {
        auto* f = static_cast<CalibrationForm*>(d);
        QTest::mouseClick(f->EditCheck, Qt::LeftButton);
        typeInto(f->box(F::Comment), QStringLiteral("copied"));
        QTest::mouseClick(f->SaveButton, Qt::LeftButton);
        // Checked while the editor is still open: the new name must appear at once, not at the
        // next opening.
        EXPECT_EQ(f->windowTitle(), "copy.cal");
        QTest::mouseClick(f->Cancel_Button, Qt::LeftButton);
    });
    Named<QAction>(*w, "ViewCalItem")->trigger();
    EXPECT_EQ(c.calibration().SourceFile(), saved);
    EXPECT_EQ(c.calibration().Comment, "copied");
    // Read from disk into a fresh object, so both the comment and the gain of 20 from the earlier
    // OK are shown to be in the file and not just in memory.
    CalibrationDataClass reread;
    ASSERT_TRUE(LoadFromFile(reread, saved));
    EXPECT_EQ(reread.Comment, "copied");
    EXPECT_EQ(reread.gain(0, 2), 20);
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
}

TEST_F(CalibrationFormTest, ThePadlockLocksEveryBoxAndIdentityBoxesNeverTakeTyping)
{
    auto f = editor(QStringLiteral("merlin"));
    // Checked means locked, and that is how a calibration opens.
    ASSERT_TRUE(f->EditCheck->isChecked());
    for (QLineEdit* b : f->boxes)
        EXPECT_TRUE(b->isReadOnly()) << b->objectName().toStdString();
    QTest::mouseClick(f->EditCheck, Qt::LeftButton);
    EXPECT_FALSE(f->EditCheck->isChecked());
    for (F field : {F::KDepthCoeff1, F::KDepthThresh, F::KDepthCoeff2, F::Gain1, F::TrAir, F::Comment})
        EXPECT_FALSE(f->box(field)->isReadOnly()) << FieldInfo(field).control;
    // Tried by typing with the padlock open, so what counts is that the text stays the same,
    // however the box refuses the key.
    for (F field : {F::Model, F::Label, F::Serial, F::Config, F::ChanName, F::Lambda}) {
        QLineEdit* b = f->box(field);
        const QString before = b->text();
        b->setFocus();
        QTest::keyClicks(b, QStringLiteral("9"));
        EXPECT_EQ(b->text(), before) << FieldInfo(field).control;
    }
    // The depth coefficient typed, then the padlock closed again: the box takes no more typing.
    f->SSTab->setCurrentIndex(int(CalTab::Attenuation));
    typeInto(f->box(F::KDepthThresh), QStringLiteral("7000"));
    QTest::mouseClick(f->EditCheck, Qt::LeftButton);
    // Had the box still taken keys, the text would now have an extra 1 in it.
    QTest::keyClicks(f->box(F::KDepthThresh), QStringLiteral("1"));
    EXPECT_EQ(f->box(F::KDepthThresh)->text(), "7000");
    QTest::mouseClick(f->OK_Button, Qt::LeftButton);
    EXPECT_EQ(f->result(), 1);
    // Closing the padlock stops further typing but does not discard what was typed before: OK
    // still commits the 7000.
    EXPECT_EQ(cal.KDepthThresh(0, 0), 7000);
}

TEST_F(CalibrationFormTest, ChannelBoxTypedAndSteppedWithItsKeysAndSpinner)
{
    auto f = editor(QStringLiteral("brillon6"));
    // This tab must be the current one, because isVisible() is false for a box on a tab that is
    // not shown, whatever the channel.
    f->SSTab->setCurrentIndex(int(CalTab::Backscattering));
    EXPECT_EQ(f->Channel_Num->text(), "1");
    // The box shows channels from 1, the session counts from 0, so "4" is channel 3. Numbers below
    // 1 and text that is no number end at the first channel; 99 ends at the last, shown as 8 for
    // this calibration.
    const struct {
        const char* typed;
        const char* shown;
        int channel;
    } cases[] = {{"0", "1", 0}, {"-3", "1", 0}, {"abc", "1", 0}, {"99", "8", 7}, {"4", "4", 3}};
    for (const auto& k : cases) {
        typeInto(f->Channel_Num, QString::fromLatin1(k.typed));
        EXPECT_EQ(f->Channel_Num->text().toStdString(), k.shown) << k.typed;
        EXPECT_EQ(f->session().channel(), k.channel) << k.typed;
    }
    // From 4 one step up gives 5, two down give 3, and the spinner brings it back to 4.
    QTest::keyClick(f->Channel_Num, Qt::Key_Up);
    EXPECT_EQ(f->Channel_Num->text(), "5");
    QTest::keyClick(f->Channel_Num, Qt::Key_Down);
    QTest::keyClick(f->Channel_Num, Qt::Key_Down);
    EXPECT_EQ(f->Channel_Num->text(), "3");
    QTest::mouseClick(f->SpinUp, Qt::LeftButton);
    EXPECT_EQ(f->Channel_Num->text(), "4");
    // Six steps from 4 would reach 10; the box must stop at 8.
    for (int i = 0; i < 6; ++i)
        QTest::mouseClick(f->SpinUp, Qt::LeftButton);
    EXPECT_EQ(f->Channel_Num->text(), "8");
    // A fluorescence channel: its scale factor, no sigma and no Mu Rho.
    EXPECT_EQ(f->captions[size_t(F::Beta2bb)]->text(), "Fl Scale Factor");
    EXPECT_FALSE(f->box(F::Sigma1)->isVisible());
    EXPECT_FALSE(f->box(F::MuRho)->isVisible());
    EXPECT_TRUE(f->box(F::Beta2bb)->isVisible());
    // Back to a backscattering channel: the same box serves both kinds, so its caption has to
    // change back and the sigma has to reappear.
    typeInto(f->Channel_Num, QStringLiteral("2"));
    EXPECT_EQ(f->captions[size_t(F::Beta2bb)]->text(), "bb/Beta");
    EXPECT_TRUE(f->box(F::Sigma1)->isVisible());
}

TEST_F(CalibrationFormTest, ARefusedBoxKeepsTheWindowOpenWithNothingCommitted)
{
    auto f = editor(QStringLiteral("brillon6"));
    // The calibration as file bytes, so the comparison covers whatever the file holds and not just
    // the gain that was typed.
    const QByteArray before = CalibrationFileBytes(cal);
    QTest::mouseClick(f->EditCheck, Qt::LeftButton);
    f->SSTab->setCurrentIndex(int(CalTab::Backscattering));
    typeInto(f->box(F::Gain4), QStringLiteral("lots"));
    QTest::mouseClick(f->OK_Button, Qt::LeftButton);
    EXPECT_TRUE(f->isVisible());
    ASSERT_EQ(ui.errors().size(), 1);
    // The message names the channel as the operator sees it, from 1, although the code counts it
    // from 0.
    EXPECT_EQ(ui.errors().first(), "\"lots\" cannot be stored as Gain 4 of channel 1: it must be a number.");
    EXPECT_EQ(CalibrationFileBytes(cal), before);
    // Close drops the edit.
    QTest::mouseClick(f->Cancel_Button, Qt::LeftButton);
    EXPECT_FALSE(f->isVisible());
    // Close gives -1 and OK gives 1, so the two can be told from the 0 of a dialog that has not
    // been closed.
    EXPECT_EQ(f->result(), -1);
    EXPECT_EQ(CalibrationFileBytes(cal), before);
}

TEST_F(CalibrationFormTest, OkShowsTheNewTimeAndCloseLeavesTheSourceAlone)
{
    auto f = editor(QStringLiteral("brillon4"));
    QTest::mouseClick(f->EditCheck, Qt::LeftButton);
    typeInto(f->box(F::Gain3), QStringLiteral("10.5"));
    QTest::mouseClick(f->OK_Button, Qt::LeftButton);
    EXPECT_EQ(f->CalTimeBox->text(), "12/13/26 03:04:05");
    EXPECT_EQ(cal.CalTime, kNow);
    // Changed is a set of bits, so it is masked: the gain bit must be set, while others may be set
    // beside it.
    EXPECT_EQ(cal.Changed & CalCategory::Gain, CalCategory::Gain);
    // DialogResult carries the same outcome outside the form, for code that has no form to ask.
    EXPECT_EQ(DialogResult, 1);

    auto g = editor(QStringLiteral("brillon4"));
    // Taken after editor() has read the file again, so the gain and time committed by the first
    // editor are not part of it.
    const QByteArray before = CalibrationFileBytes(cal);
    QTest::mouseClick(g->EditCheck, Qt::LeftButton);
    typeInto(g->box(F::Comment), QStringLiteral("not kept"));
    QTest::mouseClick(g->Cancel_Button, Qt::LeftButton);
    EXPECT_EQ(DialogResult, -1);
    EXPECT_EQ(CalibrationFileBytes(cal), before);
}

TEST_F(CalibrationFormTest, SaveAsSelectAndCompareReachTheirWindows)
{
    auto f = editor(QStringLiteral("brillon6"));
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("renamed.cal"));
    int saves = 0;
    // Takes the place of the data window's save and runs inside the Save click. It can therefore
    // see that the edit is already in the calibration at that moment; saving first would write a
    // file without it.
    calEditorHooks().saveCalFile = [&](int slot) {
        ++saves;
        EXPECT_EQ(slot, 0);
        EXPECT_EQ(cal.Comment, "saved edit"); // committed before the save
        // Saving also makes the new file the calibration's source, which is where the caption and
        // file box get renamed.cal from.
        SaveAsFile(cal, saved);
    };
    QTest::mouseClick(f->EditCheck, Qt::LeftButton);
    typeInto(f->box(F::Comment), QStringLiteral("saved edit"));
    QTest::mouseClick(f->SaveButton, Qt::LeftButton);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(f->windowTitle(), "renamed.cal");
    EXPECT_EQ(f->FileBox->text(), "renamed.cal");

    // Compare shows the source without edits not committed.
    typeInto(f->box(F::Comment), QStringLiteral("uncommitted"));
    QString compared;
    // Keeps the comment of the calibration it is handed. That must be "saved edit", the last
    // committed text, and not "uncommitted", which is still only in the editor.
    calEditorHooks().compare = [&](CalibrationDataClass& c1, QWidget*) { compared = c1.Comment; };
    QTest::mouseClick(f->CompareButton, Qt::LeftButton);
    EXPECT_EQ(compared, "saved edit");

    // Select reads another file into the same calibration; the editor follows it.
    calEditorHooks().selectCalFile = [&](int, QWidget*) { cal.setSourceFile(fixture(QStringLiteral("merlin"))); };
    QTest::mouseClick(f->SelectFileButton, Qt::LeftButton);
    EXPECT_EQ(f->windowTitle(), "merlin.cal");
    EXPECT_EQ(visibleTabs(f->SSTab), (QStringList{"General", "Backscattering", "Depth", "Attenuation"}));
    EXPECT_EQ(f->box(F::Comment)->text(), cal.Comment);
    EXPECT_TRUE(f->EditCheck->isChecked());
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();

    // Without their windows the buttons do nothing: the editor stays on the same calibration.
    calEditorHooks() = CalEditorHooks{};
    QTest::mouseClick(f->CompareButton, Qt::LeftButton);
    QTest::mouseClick(f->SelectFileButton, Qt::LeftButton);
    EXPECT_EQ(f->windowTitle(), "merlin.cal");
    EXPECT_EQ(f->box(F::Comment)->text(), cal.Comment);
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
}

TEST_F(CalibrationFormTest, TheSigmaKeysWorkWithABoxFocused)
{
    auto f = editor(QStringLiteral("brillon6"));
    QTest::mouseClick(f->EditCheck, Qt::LeftButton);
    f->SSTab->setCurrentIndex(int(CalTab::Backscattering));
    typeInto(f->box(F::Sigma1), QStringLiteral("42"));
    // The session's working copy already holds the typed 42. The expected result is worked out on
    // a separate copy before the keys are pressed, so the editor's own data is left alone.
    CalibrationDataClass expected = f->session().local();
    expected.UpdateSigmas();
    // Sent to the focused box, because that is where the keys could get lost: an edit box handles
    // many Ctrl combinations itself.
    QTest::keyClick(f->box(F::Sigma1), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(f->box(F::Sigma1)->text(), CalNumberText(expected.Sigma(0, 0)));
}

TEST_F(CalibrationFormTest, TabReachesEveryBoxThePadlockAndEveryButtonEnterIsOkEscIsClose)
{
    auto f = editor(QStringLiteral("merlin"));
    for (int tab : {int(CalTab::General), int(CalTab::Backscattering), int(CalTab::Depth), int(CalTab::Attenuation)}) {
        SCOPED_TRACE(tab);
        f->SSTab->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        // What Tab must reach on this tab: the padlock and buttons, which are there on all tabs,
        // and the boxes visible now. Boxes on other tabs cannot take focus and are left out.
        std::set<QWidget*> wanted{f->EditCheck, f->SelectFileButton, f->CompareButton, f->SaveButton, f->OK_Button,
                                  f->Cancel_Button};
        for (QLineEdit* b : f->boxes)
            if (b->isVisible())
                wanted.insert(b);
        f->OK_Button->setFocus();
        std::set<QWidget*> reached;
        // More steps than there are stops, so the focus goes right round the window; the set
        // absorbs the repeats. Raise the number if the form ever gets more stops than this.
        for (int i = 0; i < 80; ++i) {
            // Sent to whichever widget has the focus now. This needs the window to be active,
            // which editor() sees to; otherwise there may be no focus widget.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        for (QWidget* w : wanted)
            EXPECT_TRUE(reached.count(w)) << w->objectName().toStdString();
    }
    QTest::mouseClick(f->EditCheck, Qt::LeftButton);
    f->SSTab->setCurrentIndex(int(CalTab::General));
    typeInto(f->box(F::Comment), QStringLiteral("by keyboard"));
    // Return pressed in a box acts as OK: the window closes with 1 and the comment is committed.
    QTest::keyClick(f->box(F::Comment), Qt::Key_Return);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->result(), 1);
    EXPECT_EQ(cal.Comment, "by keyboard");

    auto g = editor(QStringLiteral("merlin"));
    // The comment from the file, not "by keyboard", since the second editor() call has read the
    // calibration again.
    const QString loaded = cal.Comment;
    QTest::mouseClick(g->EditCheck, Qt::LeftButton);
    typeInto(g->box(F::Comment), QStringLiteral("dropped"));
    // Escape acts as Close, so the typed text must be gone and the result -1.
    QTest::keyClick(g->box(F::Comment), Qt::Key_Escape);
    EXPECT_FALSE(g->isVisible());
    EXPECT_EQ(g->result(), -1);
    EXPECT_EQ(cal.Comment, loaded);
}

TEST_F(CalibrationFormTest, AHarrierCalibrationOpensOnItsFileTab)
{
    auto f = editor(QStringLiteral("harrier2"));
    EXPECT_EQ(visibleTabs(f->SSTab), (QStringList{"General", "File"}));
    // This family does not open on tab 0 as the others do. The index counts the hidden tabs in
    // between, so it is compared with the enum and not with 1.
    EXPECT_EQ(f->SSTab->currentIndex(), int(CalTab::File));
    EXPECT_TRUE(f->FileText->toPlainText().contains(QStringLiteral("DeviceType=Harrier-2")));
}

TEST_F(CalibrationFormTest, WorkbenchWindowsKeepTheirCaptionAndPositionUnderIt)
{
    auto f = editor(QStringLiteral("brillon6"));
    f->setFixedCaption(QStringLiteral("Revised Calibration"));
    // Makes the position go under the caption, so windows of this same class with different
    // captions do not overwrite each other's place. The last lines look for it under "Revised
    // Calibration".
    f->SavePositionByCaption = true;
    f->SelectFileButton->hide();
    EXPECT_EQ(f->windowTitle(), "Revised Calibration");
    EXPECT_FALSE(f->isModal());
    // The workbench changes the calibration under the window, then refreshes it.
    cal.setGain(0, 4, 40.5);
    // The editor works on a copy of its own, so a change made directly to cal has to be brought
    // in: first the copy is renewed, then the boxes are filled.
    f->copySrcCal();
    f->loadDataIntoCalForm();
    EXPECT_EQ(f->box(F::Gain4)->text(), "40.5");
    // Taking in the source's new values is not an edit, so nothing may be reported as changed.
    EXPECT_EQ(f->localChanged(), 0);
    // The operator edits it; the workbench learns so, and commits before it saves.
    QTest::mouseClick(f->EditCheck, Qt::LeftButton);
    typeInto(f->box(F::Gain4), QStringLiteral("41"));
    // Compared as a whole, without a mask: typing a gain must set the gain category and no other.
    EXPECT_EQ(f->localChanged(), CalCategory::Gain);
    // Commits without closing the window and returns false when it cannot, so a caller has to look
    // at the result before going on to save.
    ASSERT_TRUE(f->saveChangesToSourceCal());
    EXPECT_EQ(cal.gain(0, 4), 41);
    EXPECT_EQ(f->CalTimeBox->text(), "12/13/26 03:04:05");
    // The commit refreshes the time but must not replace the fixed caption with the file's name.
    EXPECT_EQ(f->windowTitle(), "Revised Calibration");
    f->close();
    EXPECT_FALSE(GetSetting(QStringLiteral("Revised Calibration"), QStringLiteral("Top"), QString()).isEmpty());
    // Closing the window has to release the calibration in the non-modal case too.
    EXPECT_FALSE(cal.Editing);
}

} // namespace

namespace {

// Every caption, box and button shows whole on every tab of every family, at the scale the test
// runs at (the suite also runs at 200%).
TEST_F(CalibrationFormTest, NothingIsClipped)
{
    for (const char* name : {"brillon6", "brillon4", "brillon2", "merlin", "osprey", "harrier2"}) {
        SCOPED_TRACE(name);
        auto f = editor(QString::fromLatin1(name));
        for (int tab = 0; tab < kCalTabCount; ++tab) {
            // Hidden tabs keep their index, so the loop runs over all of them and passes over
            // those this family does not use.
            if (!f->SSTab->isTabVisible(tab))
                continue;
            f->SSTab->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            for (QWidget* w : f->findChildren<QWidget*>()) {
                // Widgets without an object name are passed over, which leaves out the helpers Qt
                // creates inside its own widgets. A new control therefore needs a name to be
                // checked here.
                if (!w->isVisible() || qobject_cast<QTabWidget*>(w) || w->objectName().isEmpty())
                    continue;
                // A widget's position is relative to its parent, so it is mapped to the form
                // first. A box at x = 10 in a page that starts at x = 400 lies at 410, and that is
                // what must fit.
                const QRect inWindow(w->mapTo(f.get(), QPoint(0, 0)), w->size());
                EXPECT_TRUE(f->rect().contains(inWindow)) << w->objectName().toStdString();
                // A label that wraps may be narrower than its size hint and still show all its
                // text, so only single-line labels are held to the width.
                if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap()) {
                    EXPECT_GE(l->width(), l->sizeHint().width()) << l->objectName().toStdString();
                }
                if (auto* b = qobject_cast<QPushButton*>(w)) {
                    EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
                }
            }
            // Gone through separately, because a caption without an object name would have been
            // passed over above.
            for (QLabel* caption : f->captions) {
                if (caption->isVisible()) {
                    EXPECT_GE(caption->width(), caption->sizeHint().width()) << caption->text().toStdString();
                }
            }
        }
    }
}

} // namespace

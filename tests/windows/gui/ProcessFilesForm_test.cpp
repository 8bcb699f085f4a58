// The batch processing dialog on the offscreen platform: its captions and tips, the controls
// driving the list, the option buttons, "Same location as raw files", a run started with the
// Process button, and the values it keeps for the next opening.
#include "TempSettings.h"
#include "datafiles/ProcessFilesModel.h"
#include "foundation/CommonSettings.h"
#include "foundation/Settings.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "windows/gui/ProcessFilesForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// Works a real batch dialog with simulated clicks and keys over a temporary folder of small raw
// files. ScriptedInteraction stands in for message boxes and file pickers: it answers with the
// picks a test has queued and records the errors reported. The form starts from the folder in
// LastDataFolder unless the settings hold kept values, and hands the conversion to its model. A
// run can outlast the click that starts it, so tests call waitForRun before they look at the
// output files.
const QByteArray kRecord = "*D499602D203E809C4012C000000000000000000001210000003E8960081\r\n";

class ProcessFilesFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before a test builds its form, so that messages and pickers reach ui_ from the
        // start.
        ui_.install();
        // The path ends in a separator, which lets the tests append a bare file name, and it has
        // the same form as the text expected in SourceFileText.
        src_ = AddBackslash(dir_.filePath(QStringLiteral("src")));
        QDir().mkpath(src_);
        LastDataFolder = src_;
        LastSaveFolder = dir_.path();
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        // The file is closed, and its bytes flushed, when f goes out of scope, so the form finds
        // the complete content. A failed ASSERT_TRUE leaves this helper but not the calling test.
        QFile f(src_ + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir_;
    QString src_;
    test::TempSettings settings_;
    ScriptedInteraction ui_;
};

TEST_F(ProcessFilesFormTest, CaptionsAndTips)
{
    // The braces matter: with parentheses, f(QString()) would be read as the declaration of a
    // function.
    ProcessFilesForm f{QString()};
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Process Raw Data Files"));
    EXPECT_EQ(f.findChild<QGroupBox*>(QStringLiteral("RawFilesFrame"))->title(), QStringLiteral("Raw Files to Process"));
    EXPECT_EQ(f.findChild<QGroupBox*>(QStringLiteral("CalFileFrame"))->title(), QStringLiteral("Processing"));
    EXPECT_EQ(f.findChild<QGroupBox*>(QStringLiteral("ProcessedFilesFrame"))->title(),
              QStringLiteral("Save Processed Data Files To:"));
    // The texts are compared with their & marks, so the access keys are checked too: the source
    // and calibration buttons use "r", the destination button "B". An empty tip means that the
    // button must have no tool tip.
    struct Case {
        QAbstractButton* button;
        const char* text;
        const char* tip;
    } cases[] = {
        {f.BrowseSourceButton, "B&rowse...", ""},
        {f.FilterFilesCheck, "Show only files matching calibration file", ""},
        {f.SelectAllButton, "Select &All", "Selects all listed files for processing"},
        {f.SelectNoneButton, "Select &None", "Deselects all listed files"},
        {f.ProcessOptionButton[0], "Make Calibrated Files", ""},
        {f.ProcessOptionButton[1], "Make Raw Decimal Files", ""},
        {f.HouseCheck, "Include Housekeeping", ""},
        {f.BrowseCalFileButton, "B&rowse...", ""},
        {f.SaveToSourceCheck, "Same location as raw files", ""},
        {f.BrowseDestinationButton, "&Browse...", ""},
        {f.ProcessButton, "&Process", ""},
        {f.Cancel_Button, "&Close", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.button->text(), QLatin1String(c.text));
        EXPECT_EQ(c.button->toolTip(), QLatin1String(c.tip)) << c.text;
    }
    EXPECT_EQ(f.Combo1->toolTip(), QStringLiteral("Select or type a file name pattern (? and * OK)"));
    EXPECT_EQ(f.Combo1->itemText(0), QStringLiteral("*.raw"));
    EXPECT_EQ(f.List1->toolTip(), QStringLiteral("Select a file or group of files to process"));
    EXPECT_EQ(f.CalFileText->toolTip(), QStringLiteral("File containing calibration data to be applied"));
    EXPECT_EQ(f.DatFileText->toolTip(), QStringLiteral("Directory in which to store calibrated files"));
}

TEST_F(ProcessFilesFormTest, OptionsSameLocationAndTheListFollowTheControls)
{
    write(QStringLiteral("a.raw"), kRecord);
    write(QStringLiteral("b.raw"), kRecord);
    // Does not match the opening pattern *.raw, so the list starts with two files and grows to
    // three once the pattern is *.*.
    write(QStringLiteral("c.txt"), "x");
    ProcessFilesForm f{QString()};
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_TRUE(f.ProcessOptionButton[0]->isChecked());
    EXPECT_TRUE(f.SaveToSourceCheck->isChecked());
    EXPECT_EQ(f.SourceFileText->text(), src_);
    // While "Same location as raw files" is checked, the destination repeats the source folder and
    // cannot be edited.
    EXPECT_EQ(f.DatFileText->text(), src_);
    EXPECT_FALSE(f.DatFileText->isEnabled());
    EXPECT_EQ(f.List1->count(), 2);

    // The raw decimal option: no calibration, the housekeeping box instead of the filter box.
    QTest::mouseClick(f.ProcessOptionButton[1], Qt::LeftButton);
    EXPECT_FALSE(f.CalFileText->isEnabled());
    EXPECT_FALSE(f.BrowseCalFileButton->isEnabled());
    EXPECT_TRUE(f.HouseCheck->isVisible());
    EXPECT_FALSE(f.FilterFilesCheck->isVisible());

    // A typed pattern rebuilds the list when the box is left.
    f.Combo1->setFocus();
    // Selects the old pattern so that the typed one replaces it instead of being added to it. The
    // Tab that follows ends the editing, which is what rebuilds the list.
    f.Combo1->lineEdit()->selectAll();
    QTest::keyClicks(f.Combo1->lineEdit(), QStringLiteral("*.*"));
    QTest::keyClick(f.Combo1->lineEdit(), Qt::Key_Tab);
    EXPECT_EQ(f.List1->count(), 3);

    // Unchecking lets the destination be typed; the source no longer goes there.
    f.SaveToSourceCheck->click();
    EXPECT_FALSE(f.SaveToSourceCheck->isChecked());
    EXPECT_TRUE(f.DatFileText->isEnabled());
    // With the box unchecked, a new source leaves the destination at src_. Checking it again
    // copies the current source at once, without the source being edited again.
    f.SourceFileText->setText(dir_.path());
    EXPECT_EQ(f.DatFileText->text(), src_);
    f.SaveToSourceCheck->click();
    EXPECT_EQ(f.DatFileText->text(), dir_.path());

    QTest::mouseClick(f.SelectAllButton, Qt::LeftButton);
    EXPECT_EQ(f.List1->selectedItems().size(), f.List1->count());
    QTest::mouseClick(f.SelectNoneButton, Qt::LeftButton);
    EXPECT_TRUE(f.List1->selectedItems().isEmpty());
}

TEST_F(ProcessFilesFormTest, ProcessConvertsTheSelectedFilesAndTheValuesAreKept)
{
    write(QStringLiteral("a.raw"), kRecord + kRecord);
    write(QStringLiteral("b.raw"), kRecord);
    {
        ProcessFilesForm f{QString()};
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        QTest::mouseClick(f.ProcessOptionButton[1], Qt::LeftButton);
        QTest::mouseClick(f.HouseCheck, Qt::LeftButton);
        ASSERT_EQ(f.List1->count(), 2);
        // The second entry is b.raw. Selecting it alone lets the test tell from the .dec files
        // that the unselected a.raw was left out.
        f.List1->item(1)->setSelected(true);
        QTest::mouseClick(f.ProcessButton, Qt::LeftButton);
        // The click returns once the run has started; the output files and the cleared selection
        // can be relied on only after the run has ended.
        f.model().waitForRun();
        EXPECT_TRUE(ui_.errors().isEmpty()) << ui_.errors().join('\n').toStdString();
        EXPECT_TRUE(QFile::exists(src_ + QStringLiteral("b.dec")));
        EXPECT_FALSE(QFile::exists(src_ + QStringLiteral("a.dec")));
        EXPECT_TRUE(f.List1->selectedItems().isEmpty());
        // Closes the form before the block destroys it, so the values it keeps are in the settings
        // when the second form is built.
        QTest::mouseClick(f.Cancel_Button, Qt::LeftButton);
    }
    EXPECT_EQ(GetSetting(QStringLiteral("ProcessFilesForm"), QStringLiteral("HouseCheck"), QString()),
              QStringLiteral("1"));
    // Moved away from src_ so that the second form can show src_ only by taking the kept value,
    // not by falling back on the last data folder.
    LastDataFolder = dir_.path();
    ProcessFilesForm again{QString()};
    EXPECT_TRUE(again.ProcessOptionButton[1]->isChecked());
    EXPECT_TRUE(again.HouseCheck->isChecked());
    EXPECT_EQ(again.SourceFileText->text(), src_);
}

TEST_F(ProcessFilesFormTest, AFailedCheckPutsTheFocusInItsField)
{
    ProcessFilesForm f{QString()};
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.activateWindow();
    // This folder is not created, so the check of the source directory has to fail.
    f.SourceFileText->setText(dir_.filePath(QStringLiteral("missing")));
    QTest::mouseClick(f.ProcessButton, Qt::LeftButton);
    // Comparing the whole list also proves that processing stopped at the first failed check: a
    // second message would make the lists differ.
    EXPECT_EQ(ui_.errors(), QStringList{"Cannot proceed, because the source directory does not exists."});
    // The whole path is selected, so typing a correction replaces it.
    EXPECT_EQ(f.SourceFileText->selectedText(), f.SourceFileText->text());
}

TEST_F(ProcessFilesFormTest, TheWindowStaysWhileProcessChecksAndStartsABigBatch)
{
    // Checking and starting a batch of hundreds lets the windows be served in between, where the
    // window system may ask the dialog to close: it stays until the run has started.
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("f%1.raw").arg(i, 3, 10, QLatin1Char('0')), kRecord);
    ProcessFilesForm f{QString()};
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QTest::mouseClick(f.ProcessOptionButton[1], Qt::LeftButton);
    ASSERT_EQ(f.List1->count(), 300);
    QTest::mouseClick(f.SelectAllButton, Qt::LeftButton);
    // These two limit the attempt to close: it is made once, and only while the click on Process
    // has not yet returned.
    bool returned = false;
    int closes = 0;
    QTimer everyPass;
    // A timer with interval 0 fires whenever the event loop runs, so it gets its turn as soon as
    // the form lets events through while checking or starting.
    everyPass.setInterval(0);
    QObject::connect(&everyPass, &QTimer::timeout, [&] {
        // A reported progress start shows that the work behind the button is under way; closing
        // before that would test an idle form.
        if (!returned && closes == 0 && ui_.count(ScriptedInteraction::Kind::ProgressBegin) > 0) {
            ++closes;
            // close() returns false when the window refuses the close event.
            EXPECT_FALSE(f.close());
        }
    });
    everyPass.start();
    QTest::mouseClick(f.ProcessButton, Qt::LeftButton);
    returned = true;
    // Proves that the attempt really took place during the click. With no events served in
    // between, closes would stay 0 and the other checks would say nothing about closing.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(f.isVisible());
    f.model().waitForRun();
    EXPECT_TRUE(ui_.errors().isEmpty()) << ui_.errors().join('\n').toStdString();
    EXPECT_EQ(QDir(src_).entryList({QStringLiteral("*.dec")}, QDir::Files).size(), 300);
    EXPECT_TRUE(f.List1->selectedItems().isEmpty());
}

TEST_F(ProcessFilesFormTest, ClosingWithTheCaretInABoxDoesNotRefillTheListOfAFormBeingDestroyed)
{
    // The dialog goes with its owner window, shown, the caret in a box: hiding it then takes
    // the focus from the box, whose editing ends.
    write(QStringLiteral("a.raw"), kRecord);
    // Allocated on the heap so that the test can destroy the form while it is still visible,
    // without calling close first.
    auto* f = new ProcessFilesForm{QString()};
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    f->activateWindow();
    f->SourceFileText->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    // The focus must really be in the box: without it, hiding the form would end no editing and
    // the case would not arise.
    ASSERT_TRUE(f->SourceFileText->hasFocus());
    // A QPointer turns null when its object is destroyed, so the last check shows that the model
    // goes with the form.
    QPointer<ProcessFilesModel> model = &f->model();
    delete f;
    EXPECT_TRUE(model.isNull());
}

// After Browse, picked or cancelled, the field the button fills has the focus, so that what the
// operator types goes into it: a letter that is also an access key ("p" of "&Process") is text,
// not a click.
TEST_F(ProcessFilesFormTest, AfterBrowseTheFieldItFillsTakesWhatIsTyped)
{
    write(QStringLiteral("a.raw"), kRecord);
    const QString other = AddBackslash(dir_.filePath(QStringLiteral("other")));
    QDir().mkpath(other);
    // The file is not created: the picker just hands this path to the field, and nothing is
    // processed here.
    const QString cal = dir_.filePath(QStringLiteral("x.cal"));
    enum class Pick { Folder, File, Cancel };
    struct Case {
        const char* name;
        // Pointers to members let the table name a button and a field before a form exists; they
        // are applied to the new form of each pass.
        QPushButton* ProcessFilesForm::*button;
        QLineEdit* ProcessFilesForm::*field;
        Pick pick;
    };
    const Case cases[] = {
        {"source, picked", &ProcessFilesForm::BrowseSourceButton, &ProcessFilesForm::SourceFileText, Pick::Folder},
        {"source, cancelled", &ProcessFilesForm::BrowseSourceButton, &ProcessFilesForm::SourceFileText, Pick::Cancel},
        {"destination, picked", &ProcessFilesForm::BrowseDestinationButton, &ProcessFilesForm::DatFileText, Pick::Folder},
        {"calibration file, picked", &ProcessFilesForm::BrowseCalFileButton, &ProcessFilesForm::CalFileText, Pick::File},
        {"calibration file, cancelled", &ProcessFilesForm::BrowseCalFileButton, &ProcessFilesForm::CalFileText,
         Pick::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessFilesForm f{QString()};
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f, 5000));
        QPushButton* button = f.*c.button;
        QLineEdit* field = f.*c.field;
        // For Pick::Cancel nothing is queued, and the picker then answers as if it had been
        // cancelled.
        if (c.pick == Pick::Folder)
            ui_.queueFolder(other);
        else if (c.pick == Pick::File)
            ui_.queueFile(cal);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(f.focusWidget(), field) << (f.focusWidget() ? f.focusWidget()->objectName().toStdString() : "none");
        // Read after Browse, so it holds either the picked path or the text that was left alone.
        // The letter must follow it: a selected text would be replaced, and a caret elsewhere
        // would put the "p" inside the path.
        const QString before = field->text();
        // Sent to the widget that has the focus, as a real key would be, so a focus left on a
        // button would let "p" act as the access key of Process.
        QTest::keyClick(f.focusWidget(), Qt::Key_P);
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(ui_.errors().isEmpty()) << ui_.errors().join('\n').toStdString();
        EXPECT_TRUE(f.ProcessButton->isEnabled()) << "Process was not started";
        EXPECT_EQ(field->text(), before + QStringLiteral("p"));
        // Drops what this pass left in the script, so that the next one starts without old picks
        // or messages.
        ui_.clear();
        f.close();
    }
}

} // namespace

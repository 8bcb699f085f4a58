// The cast memory window's widgets over its model: captions and tips, the list filled from the
// directory, selection going both ways (real clicks on the list, with Ctrl and Shift), where
// files go, the buttons while a download runs, and a close by the title bar that ends the
// download cleanly.
#include "TempSettings.h"
#include "foundation/CommonSettings.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "foundation/gui/QtInteraction.h"
#include "foundation/gui/WindowPersistence.h"
#include "link/FakeSerialPort.h"
#include "link/LiveRecording.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "operations/gui/TransferFilesForm.h"
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace qm;

namespace transfer_files_form_test {

constexpr int kSlot = 1;

class TransferFilesFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLink(kSlot);
        SetSerialDeviceLister([] { return QStringList{QStringLiteral("/dev/fakeA")}; });
        setWaitClock(&clock);
        ui.install();
        saved = LastSaveFolder;
        LastSaveFolder = folder.path();
        WindowRecord& rec = WindowRecords(kSlot);
        rec.InstType = TypeMerlin;
        rec.State = 4;
    }
    void TearDown() override
    {
        CloseTransferForm(kSlot);
        ResetLink(kSlot);
        setWaitClock(nullptr);
        SetSerialDeviceLister({});
        LastSaveFolder = saved;
    }
    // The directory arrives as the reply parser hands it over.
    void listDirectory(TransferFilesForm& f, int casts = 2)
    {
        WindowRecord& rec = WindowRecords(kSlot);
        rec.DirectoryLines.Add(QStringLiteral("'Cast  Start  Duration  Records"));
        for (int n = 1; n <= casts; ++n)
            rec.DirectoryLines.Add(QStringLiteral("'   %1  01/0%2/24  00:00:%3  %3").arg(n).arg(n + 1).arg((n + 1) * 10));
        rec.DirectoryLines.Add(QStringLiteral("'Memory: 50 records used, 99950 free"));
        clock.advance(1000);
        f.model().pollDirectory(); // takes the lines
        f.model().pollDirectory(); // reports the load
    }
    // The rows selected in the list and in the model; a difference fails.
    static std::set<int> selection(TransferFilesForm& f)
    {
        std::set<int> rows;
        for (int i = 0; i < f.DirList->topLevelItemCount(); ++i) {
            const bool shown = f.DirList->topLevelItem(i)->isSelected();
            EXPECT_EQ(shown, f.model().shown().rows[size_t(i)].selected) << "row " << i;
            if (shown)
                rows.insert(i);
        }
        return rows;
    }

    test::TempSettings settings;
    QTemporaryDir folder;
    FakeSerialPortFactory factory;
    FakeWaitClock clock;
    ScriptedInteraction ui;
    QString saved;
};

TEST_F(TransferFilesFormTest, ShowsTheModelAndPassesTheSelectionBack)
{
    TransferFilesForm f(kSlot);
    f.model().load();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Merlin Logged Data"));
    EXPECT_EQ(f.ClearButton->text(), QStringLiteral("Delete All"));
    EXPECT_EQ(f.RefreshButton->toolTip(), QStringLiteral("Update the directory information shown"));
    EXPECT_EQ(f.transfer_button->toolTip(), QStringLiteral("Transfer any casts selected at left to files on this computer."));
    EXPECT_EQ(f.DatCheck->text(), QStringLiteral("Create calibrated data (.dat) files (raw files are always stored)"));
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Use Shift-click to select groups of casts, Ctrl-click to select or "
                                               "deselect individual casts."));
    EXPECT_TRUE(f.Status->font().bold());
    EXPECT_EQ(f.Status->text(), QStringLiteral(" Loading directory."));
    EXPECT_EQ(f.FileName_text->text(), AddBackslash(folder.path()));
    EXPECT_TRUE(f.DatCheck->isChecked());
    EXPECT_FALSE(f.transfer_button->isEnabled());

    listDirectory(f);
    ASSERT_EQ(f.DirList->topLevelItemCount(), 2);
    EXPECT_EQ(f.DirList->topLevelItem(1)->text(0), QStringLiteral("    2  01/03/24  00:00:30  30"));
    EXPECT_EQ(f.DirList->headerItem()->text(0), QStringLiteral("Cast  Start  Duration  Records"));
    EXPECT_EQ(f.MemStatusBox->text(), QStringLiteral(" Memory: 50 records used, 99950 free"));
    EXPECT_EQ(f.Status->text(), QStringLiteral(" Loaded"));
    EXPECT_FALSE(f.Status->font().bold());

    f.DirList->topLevelItem(1)->setSelected(true);
    EXPECT_TRUE(f.model().shown().rows[1].selected);
    EXPECT_TRUE(f.transfer_button->isEnabled());
    f.SelectAllButton->click();
    EXPECT_TRUE(f.DirList->topLevelItem(0)->isSelected());

    f.FileName_text->setText(QStringLiteral("x"));
    Q_EMIT f.FileName_text->textEdited(QStringLiteral("/tmp/run"));
    EXPECT_EQ(f.model().shown().fileName, QStringLiteral("/tmp/run"));
    f.DatCheck->setChecked(false);
    EXPECT_FALSE(f.model().shown().datChecked);
}

TEST_F(TransferFilesFormTest, TitleBarCloseDuringADownloadEndsItCleanly)
{
    LinkFor(kSlot);
    QString error;
    ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0) << error.toStdString();
    WindowRecord& rec = WindowRecords(kSlot);
    rec.Connected = -1;
    rec.State = 4;
    QWidget dataWindow;
    TransferCommand(kSlot, &dataWindow);
    TransferFilesForm* f = TransferFormFor(kSlot);
    ASSERT_NE(f, nullptr);
    TransferCommand(kSlot, &dataWindow); // a second command only shows it
    EXPECT_EQ(TransferFormFor(kSlot), f);
    listDirectory(*f);
    f->SelectAllButton->click();
    f->transfer_button->click();
    EXPECT_EQ(f->transfer_button->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(f->CancelCmnd->isEnabled());
    EXPECT_FALSE(f->RefreshButton->isEnabled());
    EXPECT_FALSE(f->BrowseButton->isEnabled());
    EXPECT_TRUE(f->transfer_button->isEnabled());
    EXPECT_EQ(f->Status->text(), QStringLiteral("Transferring Cast 1"));
    EXPECT_NE(rec.Downloading, 0);
    EXPECT_TRUE(LogFileFor(kSlot, 0).isOpen());

    // The window stays, receiving, until the instrument has stopped (here it falls quiet).
    SetScreenListForTests([] { return QList<QRect>{QRect(0, 0, 1600, 1000)}; });
    const QRect left(QPoint(900, 500), OuterGeometry(f).size());
    SetOuterGeometry(f, left);
    QPointer<TransferFilesForm> form(f);
    f->close();
    f->model().step();
    EXPECT_TRUE(LinkFor(kSlot).OutgoingText.endsWith("stop\r")) << LinkFor(kSlot).OutgoingText.toStdString();
    EXPECT_NE(TransferFormFor(kSlot), nullptr);
    EXPECT_TRUE(LogFileFor(kSlot, 0).isOpen());
    auto* port = static_cast<FakeSerialPort*>(&LinkFor(kSlot).port());
    for (int i = 0; i < 1000 && form; ++i) {
        clock.advance(50);
        ProcessSerialInputTick(kSlot);
        f->model().step();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(port->written().endsWith("stop\r")) << port->written().toStdString();
    EXPECT_EQ(rec.Downloading, 0);
    EXPECT_FALSE(LogFileFor(kSlot, 0).isOpen());
    EXPECT_FALSE(LogFileFor(kSlot, 1).isOpen());
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(TransferFormFor(kSlot), nullptr);

    // Opened again, it comes back where it was left.
    TransferCommand(kSlot, &dataWindow);
    ASSERT_NE(TransferFormFor(kSlot), nullptr);
    EXPECT_EQ(OuterGeometry(TransferFormFor(kSlot)), left);
    SetScreenListForTests({});
}

// A new cast memory window opens beside its data window, wholly on the screen; a remembered
// place that no longer fits the screen is moved onto it.
TEST_F(TransferFilesFormTest, TheWindowOpensBesideItsDataWindowAndOnTheScreen)
{
    LinkFor(kSlot);
    QString error;
    ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0) << error.toStdString();
    WindowRecords(kSlot).Connected = -1;
    QRect screen(0, 0, 1600, 1000);
    SetScreenListForTests([&screen] { return QList<QRect>{screen}; });
    QWidget owner;
    SetOuterGeometry(&owner, QRect(100, 80, 700, 640));
    owner.show();
    TransferCommand(kSlot, &owner);
    TransferFilesForm* f = TransferFormFor(kSlot);
    ASSERT_NE(f, nullptr);
    const QRect opened = OuterGeometry(f);
    EXPECT_TRUE(screen.contains(opened)) << opened.x() << "," << opened.y() << " " << opened.width() << "x" << opened.height();
    EXPECT_FALSE(opened.intersects(OuterGeometry(&owner)));
    EXPECT_EQ(opened.top(), 80) << "level with its data window";

    // Left low on the right; then the screen shrinks: the window comes back on it.
    SetOuterGeometry(f, QRect(QPoint(1039, 635), opened.size()));
    f->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(TransferFormFor(kSlot), nullptr);
    screen = QRect(0, 0, 1280, 800);
    TransferCommand(kSlot, &owner);
    ASSERT_NE(TransferFormFor(kSlot), nullptr);
    const QRect back = OuterGeometry(TransferFormFor(kSlot));
    EXPECT_TRUE(screen.contains(back)) << back.x() << "," << back.y() << " " << back.width() << "x" << back.height();
    EXPECT_EQ(back.size(), opened.size());
    SetScreenListForTests({});
}

TEST_F(TransferFilesFormTest, WindowDestroyedDuringADownloadEndsItFirst)
{
    QString error;
    ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0) << error.toStdString();
    WindowRecord& rec = WindowRecords(kSlot);
    rec.Connected = -1;
    rec.State = 4;
    auto* f = new TransferFilesForm(kSlot);
    f->model().load();
    listDirectory(*f);
    f->SelectAllButton->click();
    f->transfer_button->click();
    ASSERT_NE(rec.Downloading, 0);
    delete f;
    EXPECT_EQ(rec.Downloading, 0);
    EXPECT_FALSE(LogFileFor(kSlot, 0).isOpen());
    EXPECT_FALSE(LinkFor(kSlot).owner().busy()) << "the download no longer holds the line";
}

TEST_F(TransferFilesFormTest, ClicksOnTheListSelectAsTheHintSays)
{
    TransferFilesForm f(kSlot);
    f.model().load();
    listDirectory(f, 5);
    f.show();
    ASSERT_EQ(f.DirList->topLevelItemCount(), 5);
    QCoreApplication::processEvents();

    // A plain click selects that cast alone, Ctrl-click adds or removes one, Shift-click a range.
    struct Click {
        int row;
        Qt::KeyboardModifiers modifiers;
        std::set<int> selected;
    };
    const Click clicks[] = {
        {3, Qt::NoModifier, {3}},
        {1, Qt::NoModifier, {1}}, // cast 2 after cast 4: cast 2 alone
        {0, Qt::NoModifier, {0}},
        {2, Qt::NoModifier, {2}}, // cast 3 after cast 1: cast 3
        {4, Qt::ShiftModifier, {2, 3, 4}},
        {3, Qt::ControlModifier, {2, 4}},
        {0, Qt::ControlModifier, {0, 2, 4}},
        {4, Qt::ControlModifier, {0, 2}},
        {1, Qt::NoModifier, {1}},
    };
    int step = 0;
    for (const Click& c : clicks) {
        SCOPED_TRACE(step++);
        const QRect r = f.DirList->visualItemRect(f.DirList->topLevelItem(c.row));
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(f.DirList->viewport(), Qt::LeftButton, c.modifiers, r.center());
        EXPECT_EQ(selection(f), c.selected);
        EXPECT_TRUE(f.transfer_button->isEnabled());
    }
}

TEST_F(TransferFilesFormTest, FilesGoToTheRememberedFolderOrElseTheHomeFolder)
{
    const QString home = AddBackslash(QDir::toNativeSeparators(QDir::homePath()));
    struct Case {
        QString remembered;
        QString expected;
    };
    const Case cases[] = {
        {QString(), home},
        {QStringLiteral("\\"), home},
        {QStringLiteral("/"), home},
        {folder.filePath(QStringLiteral("missing")), home},
        {folder.path(), AddBackslash(folder.path())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered.toStdString());
        LastSaveFolder = c.remembered;
        TransferFilesForm f(kSlot);
        f.model().load();
        EXPECT_EQ(f.FileName_text->text(), c.expected);
        // The folder picker starts there too, also once the box holds a name without a folder.
        ui.clear();
        ui.queueFolder(QString());
        f.BrowseButton->click();
        f.FileName_text->clear();
        QTest::keyClicks(f.FileName_text, QStringLiteral("cast"));
        ui.queueFolder(QString());
        f.BrowseButton->click();
        ASSERT_EQ(ui.count(ScriptedInteraction::Kind::PickFolder), 2);
        for (const ScriptedInteraction::Event& e : ui.events()) {
            if (e.kind == ScriptedInteraction::Kind::PickFolder) {
                EXPECT_EQ(e.extra.value(0), c.expected);
            }
        }
    }
}

TEST_F(TransferFilesFormTest, ATypedFolderSurvivesLoadDirectoryAndAnErase)
{
    QString error;
    ASSERT_EQ(OpenPort(kSlot, 1, 19200, error), 0) << error.toStdString();
    WindowRecord& rec = WindowRecords(kSlot);
    rec.Connected = -1;
    TransferFilesForm f(kSlot);
    f.model().open();
    listDirectory(f);
    const QString typed = AddBackslash(folder.path()) + QStringLiteral("run7_");
    f.FileName_text->clear();
    QTest::keyClicks(f.FileName_text, typed);
    EXPECT_EQ(f.model().shown().fileName, typed);

    f.RefreshButton->click();
    listDirectory(f);
    EXPECT_EQ(f.FileName_text->text(), typed);

    ui.queueAnswer(1); // "Erase"
    f.ClearButton->click();
    EXPECT_EQ(f.FileName_text->text(), typed);
    listDirectory(f);
    EXPECT_EQ(f.FileName_text->text(), typed);
    EXPECT_EQ(f.model().shown().fileName, typed);
}

TEST_F(TransferFilesFormTest, TheModelsSelectionReachesTheListInOneChange)
{
    TransferFilesForm f(kSlot);
    f.model().load();
    WindowRecords(kSlot).DirectoryLines.SetMaxSize(200); // as the directory request sets it
    listDirectory(f, 12);
    f.show();
    ASSERT_EQ(f.DirList->topLevelItemCount(), 12);
    QSignalSpy changes(f.DirList->selectionModel(), &QItemSelectionModel::selectionChanged);

    // Each selection follows the one before, so that every kind of change is seen once.
    const std::vector<std::set<int>> selections = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, // every row
        {},                                     // none
        {0, 2, 4, 6, 8, 10},                    // every other row
        {1, 3, 5, 7, 9, 11},                    // the others
        {0, 11},                                // the first and the last
        {3, 4, 5, 6, 9},                        // a run and one more
        {3, 4, 5, 6, 9},                        // unchanged
    };
    int step = 0;
    for (const std::set<int>& chosen : selections) {
        SCOPED_TRACE(step++);
        std::vector<bool> rows(12);
        for (int r : chosen)
            rows[size_t(r)] = true;
        changes.clear();
        f.model().setSelection(rows);
        f.refresh();
        EXPECT_EQ(selection(f), chosen);
        EXPECT_LE(changes.count(), 1);
    }
}

TEST_F(TransferFilesFormTest, RowsOnShowStayWhileTheDirectoryArrivesAndGoOnANewListing)
{
    TransferFilesForm f(kSlot);
    f.model().load();
    f.show();
    WindowRecord& rec = WindowRecords(kSlot);
    auto castLine = [](int n) { return QStringLiteral("'   %1  01/02/24  00:00:20  20").arg(n); };
    rec.DirectoryLines.Add(QStringLiteral("'Cast  Start  Duration  Records"));
    for (int n = 1; n <= 3; ++n)
        rec.DirectoryLines.Add(castLine(n));
    clock.advance(200);
    f.model().pollDirectory();
    ASSERT_EQ(f.DirList->topLevelItemCount(), 3);
    // The operator moves onto cast 2 and picks cast 3 while the rest is still coming.
    f.DirList->setCurrentItem(f.DirList->topLevelItem(1), 0, QItemSelectionModel::NoUpdate);
    f.model().setRowSelected(2, true);

    for (int n = 4; n <= 6; ++n)
        rec.DirectoryLines.Add(castLine(n));
    rec.DirectoryLines.Add(QStringLiteral("'Memory: 50 records used, 99950 free"));
    clock.advance(1000);
    f.model().pollDirectory();
    f.model().pollDirectory();
    ASSERT_EQ(f.DirList->topLevelItemCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.DirList->topLevelItem(i)->text(0), f.model().shown().rows[size_t(i)].text) << i;
    ASSERT_NE(f.DirList->currentItem(), nullptr);
    EXPECT_EQ(f.DirList->currentItem()->text(0), QStringLiteral("    2  01/02/24  00:00:20  20"));
    EXPECT_EQ(selection(f), std::set<int>{2});

    // Load Directory: a listing of other casts replaces every row.
    f.model().load();
    rec.DirectoryComplete = 0;
    rec.DirectoryLines.Add(QStringLiteral("'Cast  Start  Duration  Records"));
    for (int n = 7; n <= 8; ++n)
        rec.DirectoryLines.Add(castLine(n));
    rec.DirectoryLines.Add(QStringLiteral("'Memory: 50 records used, 99950 free"));
    clock.advance(1000);
    f.model().pollDirectory();
    f.model().pollDirectory();
    ASSERT_EQ(f.DirList->topLevelItemCount(), 2);
    EXPECT_EQ(f.DirList->topLevelItem(0)->text(0), QStringLiteral("    7  01/02/24  00:00:20  20"));
    EXPECT_EQ(f.DirList->topLevelItem(1)->text(0), QStringLiteral("    8  01/02/24  00:00:20  20"));
    EXPECT_EQ(selection(f), std::set<int>{});
}

// After Browse, picked or cancelled, the base file name has the focus: a name prefix typed next
// goes after the folder instead of being lost on the button.
TEST_F(TransferFilesFormTest, AfterBrowseWhatIsTypedGoesIntoTheBaseFileName)
{
    QTemporaryDir other;
    for (bool picked : {true, false}) {
        SCOPED_TRACE(picked ? "picked" : "cancelled");
        TransferFilesForm f(kSlot);
        f.model().load();
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f, 5000));
        ui.queueFolder(picked ? other.path() : QString());
        QTest::mouseClick(f.BrowseButton, Qt::LeftButton);
        const QString folderShown = picked ? AddBackslash(other.path()) : AddBackslash(folder.path());
        EXPECT_EQ(f.FileName_text->text(), folderShown);
        EXPECT_EQ(f.focusWidget(), f.FileName_text)
            << (f.focusWidget() ? f.focusWidget()->metaObject()->className() : "none");
        QTest::keyClicks(f.focusWidget(), QStringLiteral("cast"));
        EXPECT_EQ(f.FileName_text->text(), folderShown + QStringLiteral("cast"));
        EXPECT_EQ(f.model().shown().fileName, folderShown + QStringLiteral("cast"));
    }
}

// The folder picker of Browse, and the name picker of a save that closing the data window's
// recording asks for before a download, belong to the cast memory window whichever window the
// system calls active meanwhile (the data window a question brought forward, say). Opened over
// the data window, they brought it in front of the cast memory window, which then stayed
// behind it.
TEST_F(TransferFilesFormTest, ItsPickersBelongToItWhicheverWindowIsActive)
{
    QWidget dataWindow;
    dataWindow.setObjectName(QStringLiteral("dataWindow"));
    dataWindow.setGeometry(100, 100, 700, 500);
    dataWindow.show();
    auto* f = new TransferFilesForm(kSlot, &dataWindow);
    f->model().load();
    listDirectory(*f);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    f->DatCheck->setChecked(false); // no calibration here: raw files only, without a message
    f->DirList->topLevelItem(0)->setSelected(true);

    QtInteraction qt;
    setInteraction(&qt);
    // Cancels the picker that opens next, noting the window it belongs to.
    QWidget* pickerOwner = nullptr;
    int pickers = 0;
    const auto cancelNextPicker = [&] {
        pickerOwner = nullptr;
        QTimer::singleShot(0, [&] {
            (void)QTest::qWaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }, 5000);
            if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                ++pickers;
                pickerOwner = d->parentWidget() ? d->parentWidget()->window() : nullptr;
                d->reject();
            }
        });
    };
    SetCastRecordingCloser([](int) {
        QString chosen;
        interaction().saveFileName(QStringLiteral("Save As"), QString(), QStringLiteral("Data Files (*.dat)"),
                                   QStringLiteral("dat"), chosen);
        return -1; // the save was cancelled: the download does not begin
    });

    const char* const commands[] = {"Browse", "Download"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        dataWindow.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dataWindow; }, 5000));
        cancelNextPicker();
        if (QByteArray(command) == "Browse")
            f->BrowseButton->click();
        else
            f->transfer_button->click();
        EXPECT_EQ(pickerOwner, f) << (pickerOwner ? pickerOwner->objectName().toStdString() : "none");
    }
    EXPECT_EQ(pickers, 2);
    EXPECT_EQ(f->transfer_button->text(), QStringLiteral("Download"));
    SetCastRecordingCloser({});
    ui.install();
}

} // namespace transfer_files_form_test

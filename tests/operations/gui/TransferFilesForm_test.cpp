// The cast memory window's widgets over its model: captions and tips, the list filled from the
// directory, selection going both ways, the buttons while a download runs, and a close by the
// title bar that ends the download cleanly.
#include "TempSettings.h"
#include "foundation/CommonSettings.h"
#include "foundation/PathUtils.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/FakeSerialPort.h"
#include "link/Ports.h"
#include "link/SerialInput.h"
#include "link/WindowLink.h"
#include "operations/gui/TransferFilesForm.h"
#include "windows/LiveRecording.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qm;

namespace {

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
    void listDirectory(TransferFilesForm& f)
    {
        WindowRecord& rec = WindowRecords(kSlot);
        for (const char* l : {"'Cast  Start  Duration  Records", "'   1  01/02/24  00:00:20  20",
                              "'   2  01/03/24  00:00:30  30", "'Memory: 50 records used, 99950 free"})
            rec.DirectoryLines.Add(QString::fromLatin1(l));
        clock.advance(1000);
        f.model().pollDirectory(); // takes the lines
        f.model().pollDirectory(); // reports the load
    }

    test::TempSettings settings;
    QTemporaryDir folder;
    FakeSerialPortFactory factory;
    FakeWaitClock clock;
    ScriptedInteraction ui;
    QString saved;
};

} // namespace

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
    TransferCommand(kSlot);
    TransferFilesForm* f = TransferFormFor(kSlot);
    ASSERT_NE(f, nullptr);
    TransferCommand(kSlot); // a second command only shows it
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

    f->close();
    EXPECT_EQ(rec.Downloading, 0);
    EXPECT_FALSE(LogFileFor(kSlot, 0).isOpen());
    EXPECT_FALSE(LogFileFor(kSlot, 1).isOpen());
    EXPECT_TRUE(LinkFor(kSlot).OutgoingText.endsWith("stop\r")) << LinkFor(kSlot).OutgoingText.toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(TransferFormFor(kSlot), nullptr);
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
    EXPECT_EQ(CastMemoryFor(kSlot), nullptr);
}

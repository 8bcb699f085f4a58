// What each occasion resets in a window record, and what it leaves.
#include "link/InstCommand.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A record as a previous window and instrument left it.
void dirty(WindowRecord& rec)
{
    // Fills each entry, so a reset that skips one of them shows up in the loop that checks them.
    for (LogFileEntry& f : rec.LogFiles) {
        f.FileName = QStringLiteral("cast.raw");
        f.FilePath = QStringLiteral("/data/cast.raw");
        f.TempFile = QStringLiteral("/tmp/t.raw");
        f.FileNumber = 3;
    }
    rec.InstType = 3;
    // Flags in the record are numbers: -1 is set, 0 is clear.
    rec.Connected = -1;
    rec.CalLoaded = -1;
    rec.State = 3;
    rec.PortNumber = 4;
    rec.BaudRate = 19200;
    rec.ConnectStatus = 22;
    rec.SerialNumber = QStringLiteral("MR040407");
    SetPending(rec, InstCommand::Download);
    rec.ReplyText = QStringLiteral("reply");
    rec.ReplyLines[0] = QStringLiteral("line");
    rec.ReplyLineCount = 1;
    rec.PartialLine = "half";
    rec.InputActive = -1;
    rec.Downloading = -1;
    rec.CastComplete = -1;
    rec.Dump.DumpActive = -1;
    rec.Dump.DumpState = 2;
    // A time that differs from the 45000.5 used below, so a stamp that was not renewed is noticed.
    rec.CommandTime = 1;
    rec.LastActivityTime = 1;
}

TEST(WindowRecordReset, WindowLoad)
{
    WindowRecord rec;
    dirty(rec);
    ResetWindowRecord(rec, RecordReset::WindowLoad);
    for (const LogFileEntry& f : rec.LogFiles) {
        EXPECT_TRUE(f.FileName.isEmpty());
        EXPECT_TRUE(f.FilePath.isEmpty());
        EXPECT_EQ(f.FileNumber, 0);
        EXPECT_EQ(f.TempFile, QStringLiteral("/tmp/t.raw")); // not among the loading resets
    }
    EXPECT_EQ(rec.InstType, 7);
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.CalLoaded, 0);
    EXPECT_EQ(rec.State, 1);
    // dirty() puts no calibration in the record, yet one has to be there after loading.
    EXPECT_NE(rec.Cal, nullptr);
    // The old instrument's link state is gone...
    EXPECT_TRUE(rec.PendingCommand.isEmpty());
    EXPECT_TRUE(rec.ReplyText.isEmpty());
    EXPECT_TRUE(rec.ReplyLines[0].isEmpty());
    EXPECT_EQ(rec.ReplyLineCount, 0);
    EXPECT_TRUE(rec.PartialLine.isEmpty());
    EXPECT_EQ(rec.InputActive, 0);
    EXPECT_EQ(rec.Downloading, 0);
    EXPECT_EQ(rec.CastComplete, 0);
    EXPECT_EQ(rec.Dump.DumpActive, 0);
    EXPECT_EQ(rec.Dump.DumpState, 0);
    // ...while what loading does not reset keeps its old value.
    EXPECT_EQ(rec.SerialNumber, QStringLiteral("MR040407"));
    EXPECT_EQ(rec.BaudRate, 19200);
    EXPECT_EQ(rec.ConnectStatus, 22);
}

TEST(WindowRecordReset, LoadKeepsAnExistingCalibrationObject)
{
    WindowRecord rec;
    rec.Cal = std::make_unique<CalibrationDataClass>();
    // The address is compared, so even an equal new object would fail: loading has to leave an
    // existing calibration in place.
    const CalibrationDataClass* before = rec.Cal.get();
    ResetWindowRecord(rec, RecordReset::WindowLoad);
    EXPECT_EQ(rec.Cal.get(), before);
}

// Three occasions share one record, so dirty() runs before each to bring back the old values. A
// starting connection leaves the port number at 4, while a closed port sets it to 0 but leaves the
// instrument type.
TEST(WindowRecordReset, ConnectionStartPortClosedAndCommandSent)
{
    WindowRecord rec;
    dirty(rec);
    ResetWindowRecord(rec, RecordReset::ConnectionStart);
    EXPECT_EQ(rec.ConnectStatus, 7);
    EXPECT_EQ(rec.InstType, 7);
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.State, 3);
    EXPECT_EQ(rec.PortNumber, 4);

    dirty(rec);
    ResetWindowRecord(rec, RecordReset::PortClosed);
    EXPECT_EQ(rec.PortNumber, 0);
    EXPECT_EQ(rec.Connected, 0);
    EXPECT_EQ(rec.State, 1);
    EXPECT_EQ(rec.InstType, 3);

    dirty(rec);
    // The time passed in goes to both stamps, and the reply is emptied for the new command.
    ResetWindowRecord(rec, RecordReset::CommandSent, 45000.5);
    EXPECT_TRUE(rec.ReplyText.isEmpty());
    EXPECT_TRUE(rec.ReplyLines[0].isEmpty());
    EXPECT_EQ(rec.ReplyLineCount, 0);
    EXPECT_EQ(rec.CommandTime, 45000.5);
    EXPECT_EQ(rec.LastActivityTime, 45000.5);
    EXPECT_EQ(rec.PendingCommand, CommandName(InstCommand::Download)); // the sender sets its own
    EXPECT_EQ(rec.State, 3);
}

TEST(WindowRecordReset, BySlot)
{
    // The records outlive a single test, so the slot is reset before and after use.
    ResetLink(2);
    dirty(WindowRecords(2));
    ResetWindowRecord(2, RecordReset::PortClosed);
    EXPECT_EQ(WindowRecords(2).State, 1);
    // Slot 3 still has 0 rather than the 1 that PortClosed sets, so the reset did not spill over
    // to it.
    EXPECT_EQ(WindowRecords(3).State, 0);
    ResetLink(2);
}

} // namespace

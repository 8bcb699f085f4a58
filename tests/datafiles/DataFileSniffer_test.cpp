// Learning a data file's instrument, kind and serial number from its first lines.
#include "datafiles/DataFileSniffer.h"

#include "acquisition/RecordText.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// Gives a test its own temporary folder, removed again with its contents when the fixture is
// destroyed. GoogleTest builds a new fixture for each test, so files and the name counter never
// carry over.
class SnifferTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes the bytes exactly as given: without the Text flag Qt leaves CR and LF alone, and the
    // explicit length keeps zero bytes. The QFile closes on return, so the content is on disk
    // before the caller opens the path.
    QString file(const std::string& text)
    {
        // The counter goes up before it is used, so the first file is f1.txt and a second call in
        // the same test does not overwrite the first file.
        const QString p = dir.filePath(QStringLiteral("f%1.txt").arg(++count));
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
        return p;
    }

    QTemporaryDir dir;
    int count = 0;
};

// A Merlin record: "*A", 28 hex digits, checksum.
const std::string kMerlinLine = test::withChecksum("*A" + std::string(28, '0'));
// A calibration-workbench record: 54 commas.
const std::string kWorkbenchLine = "1" + test::repeat(",2", 54);
// A Harrier-2 record: 8 commas.
const std::string kHarrierLine = "1" + test::repeat(",2", 8);

TEST_F(SnifferTest, RawFileHeaderDecides)
{
    // The header and the Merlin record below it disagree about the instrument. The result 2 stands
    // for Brillon-2, so the header name wins over the record, which alone would give 3.
    const QString p = file("[Header]\r\nVersion=2.82\r\nFileType=raw\r\nDeviceType=Brillon-2\r\nSerial=R20001\r\n"
                           "[EndHeader]\r\n" + kMerlinLine + "\r\n");
    QString fileType, serial;
    EXPECT_EQ(ProbeDataFileType(p, fileType, serial), 2);
    EXPECT_EQ(fileType, QStringLiteral("raw"));
    EXPECT_EQ(serial, QStringLiteral("R20001"));

    FileInfo info;
    EXPECT_TRUE(SniffDataFile(p, fileType, info));
    EXPECT_EQ(info.DeviceType, 2);
    EXPECT_EQ(info.DeviceTypeText, QStringLiteral("Brillon-2"));
    EXPECT_EQ(info.Serial, QStringLiteral("R20001"));
    EXPECT_EQ(fileType, QStringLiteral("raw"));
}

TEST_F(SnifferTest, ProcessedFileStopsAtData)
{
    // The header names no serial, and the one line that does comes after [Data]. That separates
    // the two functions: SniffDataFile ends at [Data], while ProbeDataFileType reads on for what
    // it still lacks.
    const QString p = file("[Header]\r\nFileType=dat\r\nDeviceType=Merlin\r\nID=7\r\nConfig=12\r\n[Data]\r\n"
                           "Serial=MR0404-late\r\n1.5,2.5,3.5\r\n");
    FileInfo info;
    QString fileType;
    EXPECT_TRUE(SniffDataFile(p, fileType, info));
    EXPECT_EQ(fileType, QStringLiteral("dat"));
    EXPECT_EQ(info.DeviceType, 3);
    EXPECT_EQ(info.ID, QStringLiteral("7"));
    EXPECT_EQ(info.Config, QStringLiteral("12"));
    EXPECT_EQ(info.Serial, QStringLiteral("unknown")); // the line after [Data] is not read

    QString serial;
    EXPECT_EQ(ProbeDataFileType(p, fileType, serial), 3);
    EXPECT_EQ(fileType, QStringLiteral("dat"));
    EXPECT_EQ(serial, QStringLiteral("MR0404-late"));
}

TEST_F(SnifferTest, CalibrationFileHasNoFileType)
{
    // The first line carries a comment after the section name, and there is no FileType key. Type
    // and serial must still be found, with the file type left empty.
    const QString p = file("[General]          //Saved by Quillmark 2.82\r\nDeviceType=Osprey\r\nSerial=OY0404-07\r\n"
                           "\r\n[Scattering]\r\nLambda=650\r\n[End]\r\n");
    QString fileType, serial;
    EXPECT_EQ(ProbeDataFileType(p, fileType, serial), 4);
    EXPECT_EQ(fileType, QString());
    EXPECT_EQ(serial, QStringLiteral("OY0404-07"));
}

TEST_F(SnifferTest, HeaderlessFileIsTypedByItsDataLines)
{
    // The unrecognised first line is skipped, and the Merlin record then settles the type as 3.
    // The Harrier-2 record after it does not change that to 6.
    const QString p = file("hello\r\n" + kMerlinLine + "\r\n" + kHarrierLine + "\r\n");
    QString fileType, serial;
    EXPECT_EQ(ProbeDataFileType(p, fileType, serial), 3);
    EXPECT_EQ(fileType, QStringLiteral("raw"));
    EXPECT_EQ(serial, QStringLiteral("unknown"));

    FileInfo info;
    // fileType still holds "raw" from the probe, so the empty string expected below shows that
    // SniffDataFile resets it instead of leaving the caller's value.
    EXPECT_TRUE(SniffDataFile(p, fileType, info));
    EXPECT_EQ(info.DeviceType, 3);
    EXPECT_EQ(info.Serial, QStringLiteral("unknown"));
    EXPECT_EQ(fileType, QString()); // the sniffer marks only workbench records
}

TEST_F(SnifferTest, WorkbenchRecordsMarkRmu)
{
    const QString p = file(kWorkbenchLine + "\r\n" + kWorkbenchLine + "\r\n");
    QString fileType, serial;
    // The returned device code is not compared here; the test pins just the "rmu" mark, which both
    // functions must set from records of 54 commas.
    ProbeDataFileType(p, fileType, serial);
    EXPECT_EQ(fileType, QStringLiteral("rmu"));
    FileInfo info;
    SniffDataFile(p, fileType, info);
    EXPECT_EQ(fileType, QStringLiteral("rmu"));
}

TEST_F(SnifferTest, UnknownNameCountsAsKnown)
{
    // The name matches no instrument, being one letter short of Brillon-2. It gives 8, not the 7
    // of a file that tells nothing, and the Merlin record below does not replace it with 3.
    const QString p = file("DeviceType=Brilon-2\r\n" + kMerlinLine + "\r\n");
    QString fileType, serial;
    EXPECT_EQ(ProbeDataFileType(p, fileType, serial), 8);
    FileInfo info;
    EXPECT_TRUE(SniffDataFile(p, fileType, info));
    EXPECT_EQ(info.DeviceType, 8);
    // The text is kept as the file spells it, so a caller can still show a name that has no code
    // of its own.
    EXPECT_EQ(info.DeviceTypeText, QStringLiteral("Brilon-2"));
}

TEST_F(SnifferTest, ProbeStopsOnceEverythingIsKnown)
{
    // After the third line type, serial and device are all known. Reading on would let the fourth
    // line turn the result from 1 (Brillon-4) into 3 (Merlin).
    const QString p = file("FileType=raw\r\nSerial=R40001\r\nDeviceType=Brillon-4\r\nDeviceType=Merlin\r\n");
    QString fileType, serial;
    EXPECT_EQ(ProbeDataFileType(p, fileType, serial), 1);
}

TEST_F(SnifferTest, OnlyTheFirst301LinesAreRead)
{
    std::string text;
    for (int i = 0; i < 301; ++i)
        text += "note\r\n";
    const QString late = file(text + kMerlinLine + "\r\n");
    QString fileType, serial;
    EXPECT_EQ(ProbeDataFileType(late, fileType, serial), 7);
    FileInfo info;
    EXPECT_FALSE(SniffDataFile(late, fileType, info));

    std::string justIn;
    for (int i = 0; i < 300; ++i)
        justIn += "note\r\n";
    EXPECT_EQ(ProbeDataFileType(file(justIn + kMerlinLine + "\r\n"), fileType, serial), 3);
}

TEST_F(SnifferTest, EmptyAndMissingFiles)
{
    // Both strings start with a value that no result uses, so a function that left them untouched
    // would be noticed.
    QString fileType = QStringLiteral("x"), serial = QStringLiteral("x");
    EXPECT_EQ(ProbeDataFileType(file(""), fileType, serial), 7);
    // An existing but empty file reports the serial as "unknown", whereas a file that cannot be
    // opened leaves it empty, as checked below.
    EXPECT_EQ(serial, QStringLiteral("unknown"));
    EXPECT_EQ(fileType, QString());

    fileType = serial = QStringLiteral("x");
    EXPECT_EQ(ProbeDataFileType(dir.filePath(QStringLiteral("missing")), fileType, serial), 7);
    EXPECT_EQ(serial, QString());
    EXPECT_EQ(fileType, QString());

    FileInfo info;
    // Filled in beforehand to show that a failed call still resets the structure: type 3 must
    // become 7 and the old serial must go.
    info.DeviceType = 3;
    info.Serial = QStringLiteral("stale");
    EXPECT_FALSE(SniffDataFile(dir.filePath(QStringLiteral("missing")), fileType, info));
    EXPECT_EQ(info.DeviceType, 7);
    EXPECT_EQ(info.Serial, QString());
}

TEST_F(SnifferTest, AnyLineEndAndLongLines)
{
    // Lone CRs have to end a line too; otherwise the whole text would be one line and the serial
    // would not stop at R40001.
    const QString crOnly = file("FileType=raw\rSerial=R40001\rDeviceType=Brillon-4\r");
    QString fileType, serial;
    EXPECT_EQ(ProbeDataFileType(crOnly, fileType, serial), 1);
    EXPECT_EQ(serial, QStringLiteral("R40001"));

    // The 300000 characters without a line end must be passed over as one line, so that the
    // DeviceType line after them still counts and gives 6.
    const QString longLine = file(std::string(300000, 'x') + "\nDeviceType=Harrier-2\n");
    EXPECT_EQ(ProbeDataFileType(longLine, fileType, serial), 6);

    std::string binary;
    // 131 is odd, so 256 steps in a row run through all byte values, zero bytes and line ends
    // included: i = 0 gives 7, i = 1 gives 138, i = 2 gives 13, a CR.
    for (int i = 0; i < 5000; ++i)
        binary += char((i * 131 + 7) % 256);
    // No particular code is expected of such bytes. Two files with the same content must merely
    // give the same one, without a crash on the way.
    EXPECT_EQ(ProbeDataFileType(file(binary), fileType, serial), ProbeDataFileType(file(binary), fileType, serial));
}

// A processed file whose header leaves the serial empty: the scan goes on into the data lines
// for a serial, and those lines (which have the commas of instrument records) must not turn the
// file into a raw or workbench recording.
TEST_F(SnifferTest, HeaderFileTypeOutweighsDataLines)
{
    // The third row has 8 commas, as many as kHarrierLine, so judged by commas alone it could pass
    // for a Harrier-2 record.
    const char* dataLines[] = {
        "39857.5,12.25,.001,.002,.75,.5",                  // Merlin: 5 commas
        "39857.5,12.25,.001,.002,1.5,.0001,.0002",          // Osprey with beta: 6 commas
        "39857.5,12.25,.001,.002,.003,.002,.004,.006,",     // Brillon-2: 8 commas
        "39857.5,12.25,1.5,2.5,21.5",                       // Harrier-2
    };
    for (const char* data : dataLines) {
        SCOPED_TRACE(data);
        const std::string row = std::string(data) + "\r\n";
        const QString p = file("[Header]\r\nFileType=dat\r\nDeviceType=Osprey\r\nSerial=\r\nConfig=\r\n"
                               "[Data]\r\n" + row + row + row);
        QString fileType, serial;
        // The header says Osprey, so 4 must stand for all four row layouts, though the empty
        // serial sends the probe through the rows.
        EXPECT_EQ(ProbeDataFileType(p, fileType, serial), 4);
        EXPECT_EQ(fileType, QStringLiteral("dat"));
        EXPECT_EQ(serial, QStringLiteral("unknown"));

        FileInfo info;
        EXPECT_TRUE(SniffDataFile(p, fileType, info));
        EXPECT_EQ(fileType, QStringLiteral("dat"));
    }
}

}  // namespace

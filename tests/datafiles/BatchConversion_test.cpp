#include "datafiles/BatchConversion.h"

#include "RoundParams.h"
#include "TempSettings.h"
#include "calibration/CalibrationData.h"
#include "datafiles/RawConversion.h"
#include "foundation/ScriptedInteraction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace qm;

namespace {

const QByteArray kRecord1 = "*D499602D203E809C4012C000000000000000000001210000003E8960081\r\n";
const QByteArray kRecord2 = "*D4996030E07D001F40258000000000000000000001290000004B09B037D\r\n";

QByteArray rawHeader(const char* kind, const char* type, const char* serial)
{
    return QByteArray("[Header]\r\nQuillmarkVersion=2.82\r\nFileType=") + kind + "\r\nDeviceType=" + type
        + "\r\nSerial=" + serial + "\r\n[EndHeader]\r\n";
}

class BatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    void SetUp() override { ui_.install(); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }

    static QByteArray read(const QString& p)
    {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }

    // The file without its creation date, which is the moment of writing.
    static QByteArray withoutDate(QByteArray bytes)
    {
        static const QRegularExpression date(QStringLiteral("CreationDate=[^\r]*\r\n"));
        return QString::fromLatin1(bytes).remove(date).toLatin1();
    }

    static CalibrationDataClass brillon2(const QString& serial = QStringLiteral("R2-0042"))
    {
        CalibrationDataClass cal;
        cal.DeviceType = TypeBrillon2;
        cal.SerialNum = serial;
        cal.DepthCal = 0.25f;
        for (int ch = 0; ch < 3; ++ch) {
            cal.setName(ch, QStringLiteral("bb%1").arg(470 + 60 * ch));
            cal.setLambda(ch, 470 + 60 * ch);
            for (int g = 1; g <= 3; ++g)
                cal.setGain(ch, g, g * 10.0);
            cal.setMu(ch, 0, 1e-6 * (ch + 1));
            cal.setRNominal(ch, 1.0);
            cal.setBeta2bb(ch, 1.1);
        }
        cal.CheckAndUpdateAll();
        return cal;
    }

    // Runs the batch to its end and gives the order in which the results came.
    std::vector<int> run(BatchConverter& batch, const BatchRequest& request, const CalibrationDataClass* cal)
    {
        std::vector<int> order;
        QObject::connect(&batch, &BatchConverter::jobFinished, [&](int i) { order.push_back(i); });
        EXPECT_TRUE(batch.start(request, cal));
        batch.waitForFinished();
        return order;
    }

    QTemporaryDir dir_;
    test::TempSettings settings_;
    ScriptedInteraction ui_;
    test::RoundProcessingParams params_;
};

TEST_F(BatchTest, OutputsEqualConvertingEachAloneAndResultsComeInListOrder)
{
    const CalibrationDataClass cal = brillon2();
    QStringList sources;
    for (int i = 0; i < 7; ++i) {
        QByteArray bytes = rawHeader("raw", "Brillon-2", "R2-0042");
        for (int k = 0; k < 200 * (7 - i); ++k)
            bytes += (k % 2) ? kRecord1 : kRecord2;
        sources << write(QStringLiteral("in/cast%1.raw").arg(i), bytes);
    }
    QDir().mkpath(path(QStringLiteral("out")));
    QDir().mkpath(path(QStringLiteral("alone")));
    for (const bool calibrated : {true, false}) {
        BatchRequest request;
        request.sources = sources;
        request.destinationFolder = path(QStringLiteral("out"));
        request.calibrated = calibrated;
        request.includeHousekeeping = !calibrated;
        request.threads = 3;
        BatchConverter batch;
        const std::vector<int> order = run(batch, request, &cal);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
        const QString ext = calibrated ? QStringLiteral("dat") : QStringLiteral("dec");
        for (int i = 0; i < sources.size(); ++i) {
            EXPECT_EQ(batch.result(i).status, BatchJobStatus::Done) << batch.result(i).message.toStdString();
            EXPECT_EQ(batch.result(i).recordsWritten, 200 * (7 - i));
            const QString alone = ConvertedFileName(sources[i], path(QStringLiteral("alone")), ext);
            const ConversionResult r = calibrated ? ConvertRawToDat(sources[i], alone, cal)
                                                  : ConvertRawToCsv(sources[i], alone, true);
            ASSERT_TRUE(r.done());
            const QByteArray fromBatch = read(BatchConverter::TargetOf(sources[i], request));
            EXPECT_FALSE(fromBatch.isEmpty());
            EXPECT_EQ(withoutDate(fromBatch), withoutDate(read(alone))) << i;
        }
        EXPECT_EQ(batch.bytesDone(), batch.bytesTotal());
    }
    EXPECT_TRUE(ui_.errors().isEmpty());
}

TEST_F(BatchTest, EveryFileIsCheckedAgainstTheCalibrationAndNeverCalledASuccessWhenRefused)
{
    const CalibrationDataClass cal = brillon2();
    struct Case {
        const char* name;
        QByteArray bytes;
        BatchJobStatus calibrated;
        BatchJobStatus decimal;
    } cases[] = {
        {"same.raw", rawHeader("raw", "Brillon-2", "R2-0042") + kRecord1, BatchJobStatus::Done, BatchJobStatus::Done},
        {"nohead.raw", kRecord1 + kRecord2, BatchJobStatus::Done, BatchJobStatus::Done},
        {"unknownserial.raw", rawHeader("raw", "Brillon-2", "unknown") + kRecord1, BatchJobStatus::Done,
         BatchJobStatus::Done},
        {"processed.raw", rawHeader("dat", "Brillon-2", "R2-0042") + "1,2,3\r\n", BatchJobStatus::Refused,
         BatchJobStatus::Refused},
        {"workbench.raw", rawHeader("rmu", "Brillon-2", "R2-0042") + kRecord1, BatchJobStatus::Refused,
         BatchJobStatus::Refused},
        // Of another instrument, and its one line is no record either.
        {"merlin.raw", rawHeader("raw", "Merlin", "MR040407") + "*A00\r\n", BatchJobStatus::Refused,
         BatchJobStatus::NoRecords},
        {"otherunit.raw", rawHeader("raw", "Brillon-2", "R2-0099") + kRecord1, BatchJobStatus::Refused,
         BatchJobStatus::Done},
        {"harrier.raw", rawHeader("raw", "Harrier-2", "unknown") + "12,34\r\n", BatchJobStatus::Refused,
         BatchJobStatus::NoRecords},
        {"junk.raw", QByteArray::fromHex("01fe7f20676172626167652080001320"), BatchJobStatus::NoRecords,
         BatchJobStatus::NoRecords},
        {"norecords.raw", rawHeader("raw", "Brillon-2", "R2-0042"), BatchJobStatus::NoRecords,
         BatchJobStatus::NoRecords},
        // Its one record lost its line end in a hang-up: a cut line, whose rest may be missing.
        {"cut.raw", rawHeader("raw", "Brillon-2", "R2-0042") + kRecord1.chopped(2), BatchJobStatus::NoRecords,
         BatchJobStatus::NoRecords},
    };
    QStringList sources;
    for (const Case& c : cases)
        sources << write(QStringLiteral("in/") + QLatin1String(c.name), c.bytes);
    for (const bool calibrated : {true, false}) {
        BatchRequest request;
        request.sources = sources;
        request.destinationFolder = path(calibrated ? QStringLiteral("dat") : QStringLiteral("dec"));
        QDir().mkpath(request.destinationFolder);
        request.calibrated = calibrated;
        BatchConverter batch;
        run(batch, request, &cal);
        for (int i = 0; i < sources.size(); ++i) {
            const Case& c = cases[i];
            const BatchJobResult& r = batch.result(i);
            const BatchJobStatus expected = calibrated ? c.calibrated : c.decimal;
            EXPECT_EQ(r.status, expected) << c.name << " " << calibrated;
            const QString target = BatchConverter::TargetOf(sources[i], request);
            if (expected == BatchJobStatus::Refused) {
                EXPECT_TRUE(r.message.startsWith(sources[i])) << r.message.toStdString();
                EXPECT_FALSE(QFile::exists(target)) << c.name;
            }
            if (expected == BatchJobStatus::NoRecords) {
                // The heading is a whole line, and the result says why nothing follows it.
                if (!calibrated && QByteArray(c.name) == "harrier.raw") {
                    EXPECT_EQ(read(target), QByteArray("Time,\r\n")) << c.name;
                }
                EXPECT_TRUE(r.message.startsWith(sources[i])) << r.message.toStdString();
                EXPECT_TRUE(r.message.contains(QStringLiteral("no decodable records"))) << c.name;
            }
        }
    }
    EXPECT_TRUE(ui_.errors().isEmpty());
}

TEST_F(BatchTest, OutputsThatAreSourcesOrSharedAreRefusedBeforeAnythingIsWritten)
{
    const CalibrationDataClass cal = brillon2();
    const QByteArray raw = rawHeader("raw", "Brillon-2", "R2-0042") + kRecord1;
    const QString a = write(QStringLiteral("src/a.raw"), raw);
    const QString aRmu = write(QStringLiteral("src/a.rmu"), raw);
    const QString x = write(QStringLiteral("src/x.raw"), raw);
    const QString xDat = write(QStringLiteral("src/x.dat"), "processed");
    struct Case {
        QStringList sources;
        bool calibrated;
    } cases[] = {
        {{x, xDat}, true},  // "*.*": x.dat is a source and x.raw's output
        {{a, aRmu}, true},  // two sources, one output
        {{a, aRmu}, false}, // the same for raw-count files
    };
    for (const Case& c : cases) {
        BatchRequest request;
        request.sources = c.sources;
        request.destinationFolder = path(QStringLiteral("src"));
        request.calibrated = c.calibrated;
        EXPECT_FALSE(BatchConverter::Clashes(request).isEmpty());
        BatchConverter batch;
        EXPECT_FALSE(batch.start(request, &cal));
        EXPECT_FALSE(batch.running());
    }
    EXPECT_EQ(read(xDat), QByteArray("processed"));
    EXPECT_EQ(QDir(path(QStringLiteral("src"))).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST_F(BatchTest, StopLeavesEarlierOutputsAsTheyWereAndNoPiecesBehind)
{
    const CalibrationDataClass cal = brillon2();
    QByteArray bytes = rawHeader("raw", "Brillon-2", "R2-0042");
    for (int k = 0; k < 20000; ++k)
        bytes += kRecord1;
    QStringList sources;
    for (int i = 0; i < 6; ++i)
        sources << write(QStringLiteral("big/cast%1.raw").arg(i), bytes);
    BatchRequest request;
    request.sources = sources;
    request.destinationFolder = path(QStringLiteral("out"));
    request.threads = 2;
    QDir().mkpath(request.destinationFolder);
    for (const QString& s : sources)
        write(QStringLiteral("out/") + QFileInfo(s).completeBaseName() + QStringLiteral(".dat"), "earlier complete output");

    BatchConverter batch;
    std::vector<int> order;
    QObject::connect(&batch, &BatchConverter::jobFinished, [&](int i) {
        order.push_back(i);
        batch.stop(); // Stop as soon as the first file is through
    });
    ASSERT_TRUE(batch.start(request, &cal));
    batch.waitForFinished();
    ASSERT_EQ(order.size(), sources.size());
    int stopped = 0;
    for (int i = 0; i < sources.size(); ++i) {
        const BatchJobResult& r = batch.result(i);
        const QByteArray out = read(BatchConverter::TargetOf(sources[i], request));
        if (r.status == BatchJobStatus::Stopped) {
            ++stopped;
            EXPECT_EQ(out, QByteArray("earlier complete output")) << i;
        } else {
            EXPECT_EQ(r.status, BatchJobStatus::Done);
            EXPECT_TRUE(out.endsWith(",\r\n")) << i;
        }
    }
    EXPECT_GE(stopped, 1);
    EXPECT_EQ(QDir(request.destinationFolder).entryList(QDir::Files | QDir::Hidden).size(), sources.size());
}

TEST_F(BatchTest, TypesMatchAsTheFileDialogsDo)
{
    struct Case {
        InstrumentType file;
        InstrumentType cal;
        bool match;
    } cases[] = {
        {TypeMerlin, TypeRaptor, true},   {TypeRaptor, TypeOsprey, true},     {TypeOsprey, TypeMerlin, false},
        {TypeBrillon6, TypeBrillon6, true}, {TypeBrillon6, TypeBrillon4, false}, {TypeUnknown, TypeHarrier2, true},
        {TypeHarrier2, TypeUnknown, true}, {TypeHarrier2, TypeRaptor, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceTypesMatch(c.file, c.cal), c.match) << c.file << " " << c.cal;
}

} // namespace

// The identification, calibration-listing, sampling-parameter and calibration-text replies, read
// from what the instrument simulator sent (tests/link/data/*.reply) and from hand-made lines for
// the edge cases. Expected values are read off the fixture lines by hand.
#include "ReplyTestSupport.h"
#include "link/InstrumentReplies.h"
#include "link/ReplyParser.h"

#include <QDateTime>

namespace qm::test {
namespace instrument_replies_test {

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// ---- Identification ------------------------------------------------------------------------

struct IdCase {
    const char* fixture;
    const char* model;
    const char* serial;
    const char* config;
    const char* label;
};

class IdentificationTest : public ReplyParserTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(IdentificationTest, FillsTheIdentityFromTheSimulatorsAnswer)
{
    const IdCase& c = GetParam();
    pend(InstCommand::Id);
    receiveFixture(QLatin1String(c.fixture));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().InstModel, QLatin1String(c.model));
    EXPECT_EQ(rec().SerialNumber, QLatin1String(c.serial));
    EXPECT_EQ(rec().InstConfig, QLatin1String(c.config));
    EXPECT_EQ(rec().InstLabel, QLatin1String(c.label));
    EXPECT_EQ(rec().IdReceived, kTrue);
    EXPECT_EQ(rec().PendingCommand, QString());
}

INSTANTIATE_TEST_SUITE_P(
    Families, IdentificationTest,
    ::testing::Values(IdCase{"brillon6-id.reply", "Brillon-6", "BR6-1234", "T0", "Test Unit 7"},
                      IdCase{"brillon4-id.reply", "Brillon-4", "BR4-0042", "T0", "Simulated"},
                      IdCase{"merlin-id.reply", "Merlin", "MR040407", "3", "Simulated"},
                      IdCase{"osprey-id.reply", "Osprey", "OY040407", "3", "Simulated"},
                      IdCase{"harrier2-id.reply", "Harrier-2", "HV2-0042", "1", "Simulated"},
                      IdCase{"merlin-bare-id.reply", "Merlin", "MR040407", "", ""}));

TEST_F(ReplyParserTest, SensorIdentificationCompletesOnlyWithEightLinesFromItsHeading)
{
    // The four-channel sensor's block without its last line ("Casts logged: 3"): the fields are
    // read, the model is still the instrument's code, and the reply is not complete.
    QStringList lines = fixtureLines(QStringLiteral("brillon4-id.reply"));
    ASSERT_EQ(lines.last(), QLatin1String("Casts logged: 3"));
    const QString last = lines.takeLast();
    pend(InstCommand::Id);
    receiveLines(lines);
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().InstModel, QLatin1String("BR4"));
    EXPECT_EQ(rec().SerialNumber, QLatin1String("BR4-0042"));
    EXPECT_EQ(rec().IdReceived, kFalse);
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Id));

    receiveLines({last});
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().InstModel, QLatin1String("Brillon-4"));
    EXPECT_EQ(rec().IdReceived, kTrue);
    EXPECT_EQ(rec().PendingCommand, QString());
}

TEST_F(ReplyParserTest, IdentificationEdgeCases)
{
    // A label that ends in a tab and blanks is cut before the tab; a model written in lower case
    // takes the display name's case; it then completes with six lines from the heading.
    pend(InstCommand::Id);
    receiveLines({QStringLiteral("Identification:"), QStringLiteral("Model: merlin"), QStringLiteral("Serial Number: MR050112"),
                  QStringLiteral("Configuration: 3"), QStringLiteral("Label: Dock test\t   ")});
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().InstModel, QLatin1String("Merlin"));
    EXPECT_EQ(rec().InstLabel, QLatin1String("Dock test"));
    EXPECT_EQ(rec().IdReceived, kFalse);
    receiveLines({QStringLiteral("Firmware: 2.10")});
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().IdReceived, kTrue);

    // A model none of the families report fills the fields and never completes.
    ResetLink(kSlot);
    pend(InstCommand::Id);
    receiveLines({QStringLiteral("Identification:"), QStringLiteral("Model: XR9"), QStringLiteral("Serial Number: 1"),
                  QStringLiteral("Configuration: 0"), QStringLiteral("Label: x"), QStringLiteral("Firmware: 1"),
                  QStringLiteral("Channels: 3"), QStringLiteral("Casts logged: 0")});
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().InstModel, QLatin1String("XR9"));
    EXPECT_EQ(rec().IdReceived, kFalse);
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::Id));
}

// ---- GCF ---------------------------------------------------------------------------------

TEST_F(ReplyParserTest, GcfListingFillsTheGeneralCalibration)
{
    pend(QStringLiteral("gcf")); // read in any case, as when typed in the terminal
    QStringList lines = fixtureLines(QStringLiteral("brillon6-gcf.reply"));
    const QString calTime = lines.takeLast();
    ASSERT_EQ(calTime, QLatin1String("Cal Time: 1234567890"));

    // Nothing is taken before the "Cal Time:" line has come.
    receiveLines(lines);
    ParseInstReply(kSlot);
    EXPECT_EQ(cal().SerialNum, QString());
    EXPECT_EQ(rec().GcfReceived, kFalse);

    receiveLines({calTime});
    ParseInstReply(kSlot);
    EXPECT_EQ(cal().DeviceType, TypeBrillon6);
    EXPECT_EQ(cal().SerialNum, QLatin1String("BR6-1234"));
    EXPECT_EQ(cal().ConfigNum, QLatin1String("T0"));
    EXPECT_EQ(cal().Label, QLatin1String("Test Unit 7"));
    EXPECT_EQ(rec().FirmwareVersion, QLatin1String("1.82"));
    EXPECT_FLOAT_EQ(cal().MaxDepth, 250.0f);
    EXPECT_FLOAT_EQ(cal().bCalTemp, 21.5f);
    EXPECT_FLOAT_EQ(cal().DepthOff, 1.25f);
    EXPECT_FLOAT_EQ(cal().DepthCal, 0.0123f);
    EXPECT_EQ(cal().CalTime, utc(2009, 2, 13, 23, 31, 30)); // 1234567890 s after 1970
    EXPECT_EQ(rec().GcfReceived, kTrue);
    EXPECT_EQ(rec().PendingCommand, QString());
}

TEST(ModelNameFromLine, NamesTheModel)
{
    EXPECT_EQ(ModelNameFromLine(QStringLiteral("Model: BR6")), QLatin1String("Brillon-6"));
    EXPECT_EQ(ModelNameFromLine(QStringLiteral("MODEL: br2")), QLatin1String("Brillon-2"));
    EXPECT_EQ(ModelNameFromLine(QStringLiteral("Model: HARRIER-2")), QLatin1String("Harrier-2"));
    EXPECT_EQ(ModelNameFromLine(QStringLiteral("Model: Merlin")), QLatin1String("Merlin"));
    EXPECT_EQ(ModelNameFromLine(QStringLiteral("Model: Prototype 3")), QLatin1String("Prototype 3"));
    EXPECT_EQ(ModelNameFromLine(QStringLiteral("Model:BR6")), QString());
}

// ---- CCL and CCF ---------------------------------------------------------------------------

// One channel of the simulator's calibration as its CCL and CCF listings show it.
struct ChannelRow {
    const char* name;
    int lambda;
    double mu, rnom;
    double roo;       // whole part of "Roo"
    double sigmaExp;  // its fraction
    double kbb;
    double bb2c;      // whole part of "kc"
    double muRho;     // its fraction times 10
    double sigma0, sigma1, sigma2, kt;
    double gains[5];
    int dark1, nom1, fl1; // offsets at gain 1; each further gain adds 1
    int deltaLambda, chEx, chRep;
};

const ChannelRow kChannels[8] = {
    {"bb412", 412, 1.1e-7, 1201, 30001, .11, 6.91, 4, .51, 1.01, .001, -.0001, .001, {1, 3.01, 10.1, 32, 102.5}, 51, 311, 511, 11, 0, 0},
    {"bb532", 532, 2.1e-7, 1202, 30002, .12, 6.92, 5, .52, 1.02, .002, -.0002, .002, {1, 3.02, 10.2, 33, 105}, 61, 321, 521, 12, 1, 8},
    {"bb488", 488, 3.1e-7, 1203, 30003, .13, 6.93, 6, .53, 1.03, .003, -.0003, .003, {1, 3.03, 10.3, 34, 107.5}, 71, 331, 531, 13, 0, 0},
    {"bb470", 470, 4.1e-7, 1204, 30004, .14, 6.94, 7, .54, 1.04, .004, -.0004, .004, {1, 3.04, 10.4, 35, 110}, 81, 341, 541, 14, 3, 7},
    {"bb550", 550, 5.1e-7, 1205, 30005, .15, 6.95, 8, .55, 1.05, .005, -.0005, .005, {1, 3.05, 10.5, 36, 112.5}, 91, 351, 551, 15, 0, 0},
    {"bb595", 595, 6.1e-7, 1206, 30006, .16, 6.96, 9, .56, 1.06, .006, -.0006, .006, {1, 3.06, 10.6, 37, 115}, 101, 361, 561, 16, 0, 0},
    {"fl470", 470, 7.1e-7, 1207, 30007, .17, 6.97, 10, .57, 1.07, .007, -.0007, .007, {1, 3.07, 10.7, 38, 117.5}, 111, 371, 571, 17, 4, 0},
    {"fl532", 532, 8.1e-7, 1208, 30008, .18, 6.98, 11, .58, 1.08, .008, -.0008, .008, {1, 3.08, 10.8, 39, 120}, 121, 381, 581, 18, 2, 0},
};

void expectCclChannel(const CalibrationDataClass& c, int ch, const ChannelRow& r)
{
    SCOPED_TRACE(r.name);
    EXPECT_EQ(c.name(ch), QLatin1String(r.name));
    EXPECT_EQ(c.lambda(ch), r.lambda);
    EXPECT_NEAR(c.Mu(ch), r.mu, 1e-20);
    EXPECT_DOUBLE_EQ(c.RNominal(ch), r.rnom);
    EXPECT_DOUBLE_EQ(c.ROutOff(ch), r.roo);
    EXPECT_NEAR(c.SigmaExp(ch), r.sigmaExp, 1e-9);
    EXPECT_TRUE(c.UseSigmaExp(ch));
    EXPECT_DOUBLE_EQ(c.beta2bb(ch), r.kbb);
    EXPECT_DOUBLE_EQ(c.bb2c(ch), r.bb2c);
    EXPECT_NEAR(c.MuRho(ch), r.muRho, 1e-12);
    EXPECT_DOUBLE_EQ(c.Sigma(ch, 0), r.sigma0);
    EXPECT_DOUBLE_EQ(c.Sigma(ch, 1), r.sigma1);
    EXPECT_DOUBLE_EQ(c.Sigma(ch, 2), r.sigma2);
    EXPECT_DOUBLE_EQ(c.bTempCoeff(ch), r.kt);
    for (int g = 1; g <= 5; ++g) {
        EXPECT_DOUBLE_EQ(c.gain(ch, g), r.gains[g - 1]) << "gain " << g;
        EXPECT_EQ(c.DarkOffset(ch, g), r.dark1 + g - 1) << "gain " << g;
        EXPECT_EQ(c.NomOffset(ch, g), r.nom1 + g - 1) << "gain " << g;
        EXPECT_EQ(c.FlOffset(ch, g), r.fl1 + g - 1) << "gain " << g;
    }
}

TEST_F(ReplyParserTest, CalibrationListingsOfEveryChannelInTheReadersOrder)
{
    // As the calibration reader asks a six-channel sensor: the general listing, then per channel
    // its CCL listing and its CCF listing, all into one calibration.
    pend(QStringLiteral("gcf"));
    receiveFixture(QStringLiteral("brillon6-gcf.reply"));
    ParseInstReply(kSlot);
    ASSERT_EQ(rec().GcfReceived, kTrue);
    for (int n = 1; n <= 8; ++n) {
        pend(InstCommand::Ccl);
        rec().CclReceived = kFalse;
        receiveFixture(QStringLiteral("brillon6-ccl%1.reply").arg(n));
        ParseInstReply(kSlot);
        EXPECT_EQ(rec().CclReceived, kTrue) << n;
        EXPECT_EQ(rec().PendingCommand, QString()) << n;
        EXPECT_EQ(link().cclChannel, n - 1);

        pend(InstCommand::Ccf);
        rec().CcfReceived = kFalse;
        receiveFixture(QStringLiteral("brillon6-ccf%1.reply").arg(n));
        ParseInstReply(kSlot);
        EXPECT_EQ(rec().CcfReceived, kTrue) << n;
        EXPECT_EQ(rec().PendingCommand, QString()) << n;
        EXPECT_EQ(link().ccfChannel, n - 1);
    }
    for (int ch = 0; ch < 8; ++ch) {
        const ChannelRow& r = kChannels[ch];
        expectCclChannel(cal(), ch, r);
        EXPECT_EQ(cal().bDeltaLambda(ch), r.deltaLambda) << r.name;
        EXPECT_EQ(cal().ChEx(ch), r.chEx) << r.name;
        EXPECT_EQ(cal().ChRep(ch), r.chRep) << r.name;
    }
    // Channels the instrument did not list keep their cleared values.
    EXPECT_EQ(cal().name(8), QString());
    EXPECT_DOUBLE_EQ(cal().gain(8, 2), 10.0);
}

TEST_F(ReplyParserTest, CclListingWaitsForItsLastGainLine)
{
    QStringList lines = fixtureLines(QStringLiteral("brillon6-ccl3.reply"));
    const QString g5 = lines.takeLast();
    ASSERT_TRUE(g5.startsWith(QLatin1String("' G5")));
    pend(InstCommand::Ccl);
    receiveLines(lines);
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().CclReceived, kFalse);
    EXPECT_EQ(cal().name(2), QString());
    EXPECT_DOUBLE_EQ(cal().gain(2, 2), 10.0);
    receiveLines({g5});
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().CclReceived, kTrue);
    expectCclChannel(cal(), 2, kChannels[2]);
}

TEST(ParseCalCoefficients, GainAndMuLines)
{
    CalibrationDataClass c;
    // Gain 3 of channel 2 with the values 1.000, 12, 14 and 0.
    ParseCalCoefficients(QStringLiteral("' G3: 1.000: 12: 14: 0"), 2, c);
    EXPECT_DOUBLE_EQ(c.gain(2, 3), 1.0);
    EXPECT_EQ(c.DarkOffset(2, 3), 12);
    EXPECT_EQ(c.NomOffset(2, 3), 14);
    EXPECT_EQ(c.FlOffset(2, 3), 0);
    // "muRho" sets MuRho and leaves Mu; "mu" alone sets Mu.
    ParseCalCoefficients(QStringLiteral("' muRho: 0.25"), 2, c);
    EXPECT_DOUBLE_EQ(c.MuRho(2), 0.25);
    EXPECT_DOUBLE_EQ(c.Mu(2), 0.0);
    ParseCalCoefficients(QStringLiteral("' mu: 2.5E-07"), 2, c);
    EXPECT_DOUBLE_EQ(c.Mu(2), 2.5e-7);
    EXPECT_DOUBLE_EQ(c.MuRho(2), 0.25);
    ParseCalCoefficients(QStringLiteral("' kSigmaExp: 0.03"), 2, c);
    EXPECT_DOUBLE_EQ(c.SigmaExp(2), 0.03);
    // A line with none of the keys changes nothing.
    const QString before = calibrationSnapshot(c);
    ParseCalCoefficients(QStringLiteral("Sampling starting in 0 seconds"), 2, c);
    EXPECT_EQ(calibrationSnapshot(c), before);
}

TEST(ParseCalCoefficients, GarbledLinesChangeNothingOutsideTheCalibration)
{
    CalibrationDataClass c;
    const QString before = calibrationSnapshot(c);
    // A gain number or a channel the calibration does not have, and a gain line cut short after
    // its gain: nothing outside the ranges is touched and nothing throws.
    ParseCalCoefficients(QStringLiteral("' G9: 5: 1: 1: 1"), 0, c);
    ParseCalCoefficients(QStringLiteral("' G2: 5: 1: 1: 1"), 40, c);
    ParseCalCoefficients(QStringLiteral("' mu: 1"), -1, c);
    ParseCalCoefficients(QStringLiteral("' G:"), 0, c);
    EXPECT_EQ(calibrationSnapshot(c), before);
    ParseCalCoefficients(QStringLiteral("' G2: 5"), 0, c);
    EXPECT_DOUBLE_EQ(c.gain(0, 2), 5.0);
    EXPECT_EQ(c.DarkOffset(0, 2), 0);
}

TEST_F(ReplyParserTest, ListingCursorsCarryOverAndRefuseChannelsThatDoNotExist)
{
    // A listing whose first coefficient line precedes its "Channel" line applies that line to
    // the channel of the listing before.
    pend(InstCommand::Ccl);
    receiveFixture(QStringLiteral("brillon6-ccl5.reply"));
    ParseInstReply(kSlot);
    pend(InstCommand::Ccl);
    receiveLines({QStringLiteral("' Kt: 0.5"), QStringLiteral("Channel 6 (bb595)"), QStringLiteral("' G5: 2: 3: 4: 5")});
    ParseInstReply(kSlot);
    EXPECT_DOUBLE_EQ(cal().bTempCoeff(4), 0.5);
    EXPECT_DOUBLE_EQ(cal().gain(5, 5), 2.0);

    // A channel, or a link, that the calibration does not have is not stored.
    const QString before = calibrationSnapshot(cal());
    pend(InstCommand::Ccf);
    receiveLines({QStringLiteral("Channel 20 (bb999)"), QStringLiteral("' deltaLambda: 9"), QStringLiteral("' ChEx: 1"),
                  QStringLiteral("' ChRep: 2")});
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().CcfReceived, kTrue);
    EXPECT_EQ(calibrationSnapshot(cal()), before);
    pend(InstCommand::Ccf);
    receiveLines({QStringLiteral("Channel 3 (bb488)"), QStringLiteral("' ChEx: 99"), QStringLiteral("' ChRep: -4")});
    ParseInstReply(kSlot);
    EXPECT_EQ(cal().ChEx(2), 0);
    EXPECT_EQ(cal().ChRep(2), 0);
}

// ---- Sampling parameters -----------------------------------------------------------------

// Values a reply has not set keep what the record held: a mark no reply sends.
constexpr float kMark = -7.0f;

void markSampleParams(SampleParams& p)
{
    p = SampleParams{kMark, -7, -7, -7, -7, -7, -7, kMark, kMark, -7, kMark, -7, -7, -7};
}

struct SampleCase {
    const char* fixture;
    int32_t instType;
    const char* config;
    SampleParams expected;
    bool complete;
};

class SampleParamsTest : public ReplyParserTest, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SampleParamsTest, ReadsTheSettingsTheInstrumentListed)
{
    const SampleCase& c = GetParam();
    rec().InstType = c.instType;
    rec().InstConfig = QLatin1String(c.config);
    markSampleParams(rec().SampleParams);
    pend(InstCommand::GetSampleParams);
    receiveFixture(QLatin1String(c.fixture));
    ParseInstReply(kSlot);
    const SampleParams& p = rec().SampleParams;
    const SampleParams& e = c.expected;
    EXPECT_FLOAT_EQ(p.SamplePeriod, e.SamplePeriod);
    EXPECT_EQ(p.StartDelay, e.StartDelay);
    EXPECT_EQ(p.SleepOnMemoryFull, e.SleepOnMemoryFull);
    EXPECT_EQ(p.AutoStart, e.AutoStart);
    EXPECT_EQ(p.BurstMode, e.BurstMode);
    EXPECT_EQ(p.WarmupTime, e.WarmupTime);
    EXPECT_EQ(p.BurstLength, e.BurstLength);
    EXPECT_FLOAT_EQ(p.BurstCycle, e.BurstCycle);
    EXPECT_FLOAT_EQ(p.TotalDuration, e.TotalDuration);
    EXPECT_EQ(p.ShutterEnabled, e.ShutterEnabled);
    EXPECT_FLOAT_EQ(p.ShutterCloseTime, e.ShutterCloseTime);
    EXPECT_EQ(p.ShutterClockwise, e.ShutterClockwise);
    EXPECT_EQ(p.ShutterAutoOpen, e.ShutterAutoOpen);
    EXPECT_EQ(p.DataFormatHex, e.DataFormatHex);
    EXPECT_EQ(rec().SampleParamsReceived, c.complete ? kTrue : kFalse);
    EXPECT_EQ(rec().PendingCommand.isEmpty(), c.complete);
}

// Field order: period, delay, sleep when full, auto start, burst mode, warm-up, burst length,
// burst cycle, total, shutter enabled, close time, clockwise, automatic open, hex.
INSTANTIATE_TEST_SUITE_P(
    Families, SampleParamsTest,
    ::testing::Values(
        // A sensor without a shutter is complete at "Total duration"; "Shutter enabled" is
        // taken to be on when the reply does not say.
        SampleCase{"brillon6-log.reply", TypeBrillon6, "T0", {1, 0, kTrue, 0, 0, 0, 10, 60, 0, kTrue, kMark, -7, -7, -7}, true},
        // A shutter model lists its shutter and is complete at "Shutter direction"; its
        // "Shutter state" line also marks the reply received.
        SampleCase{"brillon6-shutter-log.reply", TypeBrillon6, "T1", {1, 0, kTrue, 0, 0, 0, 10, 60, 0, kTrue, 5, kTrue, kTrue, -7}, true},
        // A combined instrument's four answers end with "Burst cycle".
        SampleCase{"merlin-sampleparams.reply", TypeMerlin, "3", {1, 0, -7, -7, 0, -7, 10, 60, kMark, kTrue, kMark, -7, -7, 1}, true},
        SampleCase{"harrier2-log.reply", TypeHarrier2, "1", {1, 0, -7, 0, 0, 0, 10, 60, kMark, kTrue, kMark, -7, -7, -7}, true}));

TEST_F(ReplyParserTest, ShutterModelIsNotCompleteAtTotalDuration)
{
    rec().InstType = TypeBrillon6;
    rec().InstConfig = QStringLiteral("T1");
    QStringList lines = fixtureLines(QStringLiteral("brillon6-shutter-log.reply"));
    while (!lines.last().startsWith(QLatin1String("Total duration")))
        lines.removeLast();
    pend(InstCommand::GetSampleParams);
    receiveLines(lines);
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().SampleParamsReceived, kFalse);
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::GetSampleParams));
}

TEST_F(ReplyParserTest, SampleRateLinesGiveThePeriod)
{
    const struct {
        const char* line;
        float period;
    } cases[] = {{"Sample rate: 0", 1.0f}, {"Sample rate: 4", 0.25f}, {"Burst mode: on", kMark}};
    for (const auto& c : cases) {
        markSampleParams(rec().SampleParams);
        pend(InstCommand::GetSampleParams);
        receiveLines({QLatin1String(c.line)});
        ParseInstReply(kSlot);
        EXPECT_FLOAT_EQ(rec().SampleParams.SamplePeriod, c.period) << c.line;
    }
    EXPECT_EQ(rec().SampleParams.BurstMode, kTrue);
}

// ---- Calibration text --------------------------------------------------------------------

TEST_F(ReplyParserTest, MakeIniListingFillsTheCalibration)
{
    pend(InstCommand::MakeIni);
    receiveFixture(QStringLiteral("brillon6-makeini.reply"));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().ConfigReceived, kTrue);
    EXPECT_EQ(rec().PendingCommand, QString());
    const CalibrationDataClass& c = cal();
    EXPECT_EQ(c.DeviceType, TypeBrillon6);
    EXPECT_EQ(c.SerialNum, QLatin1String("BR6-1234"));
    EXPECT_EQ(c.Label, QLatin1String("Test Unit 7"));
    EXPECT_EQ(c.ConfigNum, QLatin1String("T0"));
    EXPECT_FLOAT_EQ(c.MaxDepth, 250.0f);
    EXPECT_EQ(c.CalTime, utc(2009, 2, 13, 23, 31, 30));
    EXPECT_FLOAT_EQ(c.DepthCal, 0.0123f);
    EXPECT_FLOAT_EQ(c.DepthOff, 1.25f);
    EXPECT_FLOAT_EQ(c.bCalTemp, 21.5f);
    for (int ch : {0, 3, 7}) {
        const ChannelRow& r = kChannels[ch];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(c.name(ch), QLatin1String(r.name));
        EXPECT_EQ(c.lambda(ch), r.lambda);
        for (int g = 1; g <= 5; ++g)
            EXPECT_DOUBLE_EQ(c.gain(ch, g), r.gains[g - 1]);
        EXPECT_NEAR(c.Mu(ch), r.mu, 1e-20);
        EXPECT_DOUBLE_EQ(c.Sigma(ch, 0), r.sigma0);
        EXPECT_DOUBLE_EQ(c.Sigma(ch, 2), r.sigma2);
        EXPECT_DOUBLE_EQ(c.RNominal(ch), r.rnom);
        EXPECT_DOUBLE_EQ(c.ROutOff(ch), r.roo);
        EXPECT_NEAR(c.SigmaExp(ch), r.sigmaExp, 1e-9);
        EXPECT_DOUBLE_EQ(c.beta2bb(ch), r.kbb);
        EXPECT_DOUBLE_EQ(c.bb2c(ch), r.bb2c);
        EXPECT_NEAR(c.MuRho(ch), r.muRho, 1e-12);
        EXPECT_DOUBLE_EQ(c.bTempCoeff(ch), r.kt);
    }
}

TEST_F(ReplyParserTest, MakeIniCompletesAtTheEighthChannelWithItsSixteenLines)
{
    // The listing holds: the echo, "[General]" and 9 keys, then per channel a heading and 16
    // keys, so "[Channel8]" is line 130 and its last key line 146.
    const QStringList lines = fixtureLines(QStringLiteral("brillon6-makeini.reply"));
    ASSERT_EQ(lines.size(), 148);
    ASSERT_EQ(lines[130], QLatin1String("[Channel8]"));
    pend(InstCommand::MakeIni);
    receiveLines(lines.mid(0, 146));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().ConfigReceived, kFalse);
    EXPECT_EQ(cal().SerialNum, QString());
    receiveLines({lines[146]});
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().ConfigReceived, kTrue);
    EXPECT_EQ(rec().PendingCommand, QString());
    EXPECT_DOUBLE_EQ(cal().bTempCoeff(7), 0.008);
}

TEST_F(ReplyParserTest, MakeIniEndingEarlyWaitsForFiftyFourLines)
{
    // "[End]" on line 40 with 41 lines received: not complete until 54 lines have come.
    QStringList lines = fixtureLines(QStringLiteral("brillon6-makeini.reply")).mid(0, 40);
    lines << QStringLiteral("[End]");
    pend(InstCommand::MakeIni);
    receiveLines(lines);
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().ConfigReceived, kFalse);
    for (int i = 0; i < 12; ++i)
        receiveLines({QStringLiteral("Stopped")});
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().ConfigReceived, kFalse);
    receiveLines({QStringLiteral("Stopped")});
    ASSERT_EQ(rec().ReplyLineCount, 54);
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().ConfigReceived, kTrue);
    EXPECT_EQ(cal().SerialNum, QLatin1String("BR6-1234"));
}

TEST_F(ReplyParserTest, MultiChannelCalibrationTextIsTakenAtItsEnd)
{
    const QStringList lines = fixtureLines(QStringLiteral("harrier2-sendcal.reply"));
    pend(InstCommand::MultiCcal);
    // A calibration loaded earlier leaves its flag set: the new reply still waits for its end.
    rec().CalLoaded = kTrue;
    receiveLines(lines.mid(0, lines.size() - 1));
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().PendingCommand, CommandName(InstCommand::MultiCcal));
    EXPECT_EQ(cal().SerialNum, QString());

    rec().CalLoaded = kFalse;
    receiveLines({lines.last()});
    ParseInstReply(kSlot);
    EXPECT_EQ(rec().CalLoaded, kTrue);
    EXPECT_EQ(rec().PendingCommand, QString());
    const CalibrationDataClass& c = cal();
    EXPECT_EQ(c.DeviceType, TypeHarrier2);
    EXPECT_EQ(c.SerialNum, QLatin1String("HV2-0042"));
    EXPECT_EQ(c.ConfigNum, QLatin1String("1"));
    EXPECT_FLOAT_EQ(c.MaxDepth, 500.0f);
    EXPECT_EQ(c.CalTime, utc(2023, 11, 14, 22, 13, 20)); // the date in parentheses decides
    EXPECT_FLOAT_EQ(c.P0, 1000.0f);
    EXPECT_EQ(c.TP0, 20);
    EXPECT_FLOAT_EQ(c.kD1, 0.01f);
    EXPECT_EQ(c.name(0), QLatin1String("c(470)"));
    EXPECT_EQ(c.name(1), QLatin1String("c(660)"));
    EXPECT_EQ(c.KLambda(0), 470);
    EXPECT_EQ(c.KLambda(1), 660);
    EXPECT_EQ(c.KDeltaLambda(1), 20);
    EXPECT_FLOAT_EQ(c.KL(0), 0.25f);
    EXPECT_EQ(c.KS0(0), 120);
    EXPECT_EQ(c.KR0(0), 110);
    EXPECT_EQ(c.KS0(1), 130);
    EXPECT_EQ(c.KR0(1), 115);
    EXPECT_FLOAT_EQ(c.KP(0, 1), 100000.0f);
    EXPECT_DOUBLE_EQ(c.KTau0(0), 0.95);
    EXPECT_DOUBLE_EQ(c.KTau0(1), 0.96);
}

} // namespace instrument_replies_test
} // namespace qm::test

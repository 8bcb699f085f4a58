// The live text readout: field padding, the raw, comma, channel and quantity rows, the depth,
// temperature and voltage panels, and one pass over the terminal's queue for each display option.
#include "../acquisition/RecordText.h"
#include "TestData.h"
#include "TickTestSupport.h"
#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "acquisition/CalDispatch.h"
#include "acquisition/Decoders.h"
#include "acquisition/PacketTyping.h"
#include "link/LiveReadout.h"

#include <QLocale>

#include <map>

using namespace qm;
using qm::test::withChecksum;

namespace {

// Panel texts are regional; these expectations are written with "." as the decimal point.
class CLocale {
public:
    // The initialiser copies the default locale before the constructor body replaces it. That
    // order matters, since a copy taken after setDefault would hold the C locale and the
    // destructor would have nothing else to put back.
    CLocale() : saved_(QLocale()) { QLocale::setDefault(QLocale::c()); }
    // Restoring at scope exit keeps the change from leaking into tests that run later in the same
    // process, even when an ASSERT returns early.
    ~CLocale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

// The width is a minimum: "abcd" in 7 gains three leading spaces, while nine characters in 6, or
// any text in 0, come back whole. An oversized value therefore pushes the rest of its row to the
// right instead of losing digits.
TEST(PadField, RightAlignsAndNeverCuts)
{
    struct Case {
        const char* text;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {"abcd", 7, "   abcd"},
        {"abcdefghi", 6, "abcdefghi"},
        {"abc", 3, "abc"},
        {"", 2, "  "},
        {" 12", 0, " 12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PadField(QString::fromLatin1(c.text), c.width), QString::fromLatin1(c.expected)) << c.text;
}

// "*D": seconds 5F5E1000 (1600000000), counts 100..800, gains 1,2,3,4,5,0,1,2, pressure 0100
// (256), temperature 96 (150 / 5 - 10 = 20), tail 0A (10).
const std::string kDRecord = withChecksum(
    "*D5F5E1000" "0064" "00C8" "012C" "0190" "01F4" "0258" "02BC" "0320" "12345012" "0100" "96" "0A");
// "*T": the same with hundredths 19 (25) after the seconds.
const std::string kTRecord = withChecksum(
    "*T5F5E1000" "19" "0064" "00C8" "012C" "0190" "01F4" "0258" "02BC" "0320" "12345012" "0100" "96" "0A");

TEST(LiveRawRow, BackscatteringRecordsInTheirColumns)
{
    // 2 for the mark, 8 for seconds, 32 for counts, 8 for gains, 4 for pressure, 2 for
    // temperature, 2 for the tail and 2 for the checksum make 60. A slip in the literal stops the
    // test here instead of showing up as a puzzling row.
    ASSERT_EQ(kDRecord.size(), 60u);
    // Both records share everything after the time: counts six wide, gains two wide, pressure six
    // and temperature four.
    const QString tail = QStringLiteral("   100   200   300   400   500   600   700   800")
        + QStringLiteral(" 1 2 3 4 5 0 1 2") + QStringLiteral("   256  20 10");
    struct Case {
        std::string line;
        QString expected;
    };
    // The time fills 19 columns either way, so a record without hundredths has nine leading spaces
    // and one with ".25" has six, and the count columns line up between the two types.
    const Case cases[] = {
        {kDRecord, QStringLiteral("         1600000000") + tail},
        {kTRecord, QStringLiteral("      1600000000.25") + tail},
    };
    for (const Case& c : cases) {
        RawSample s{};
        DecodeHexPacket(c.line, s);
        EXPECT_EQ(LiveRawRow(s, GetPacketType(c.line)), c.expected) << c.line;
    }
}

TEST(LiveRawRow, AFiftyThreeFieldLineShowsItsSignalCounts)
{
    RawSample s{};
    // The row shows this count divided by 100, so 12345 becomes 123.45 in the same 19 columns as
    // the hex records' time.
    s.ElapsedCount = 12345; // hundredths
    for (size_t ch = 0; ch < 8; ++ch) {
        s.Sig[ch] = static_cast<int32_t>(1000 + ch);
        // Zero here against 1000 and up in Sig makes the two arrays distinguishable: a row built
        // from Norm would show eight zeros.
        s.Norm[ch] = 0;
        s.Gain[ch] = 1;
    }
    s.Pressure = 7.5f;
    // Five characters in a four-wide field: the value is not cut, so it runs straight on from the
    // pressure as "7.5-1.25".
    s.Temperature = -1.25f;
    EXPECT_EQ(LiveRawRow(s, PacketComma53),
              QStringLiteral("             123.45  1000  1001  1002  1003  1004  1005  1006  1007")
                  + QStringLiteral(" 1 1 1 1 1 1 1 1") + QStringLiteral("   7.5-1.25 0"));
}

TEST(LiveCommaRow, TimeWithTwoDigitHundredthsThenTheFields)
{
    RawSample s{};
    s.Seconds = 950000000;
    // A single-digit value must come out as "05"; written as ".5" it would read as 50 hundredths.
    s.Hundredths = 5;
    s.Sig[0] = 4000;
    s.Gain[0] = 2;
    s.TrCounts = -12;
    s.Pressure = 300;
    s.Temperature = 12.5f;
    EXPECT_EQ(LiveCommaRow(s), QStringLiteral("950000000.05,4000,2,-12,300,12.5"));
}

// The flag picks the source array, false for bbUncorr and true for bb. Invalid channels leave no
// gap, so channel 2 follows channel 0 directly and a value's position in the row does not tell its
// channel number.
TEST(LiveChannelRow, ValidChannelsOnlyEachInFifteen)
{
    CalibratedSample s;
    s.ChannelValid[0] = kTrue;
    s.ChannelValid[2] = kTrue;
    s.ChannelValid[7] = kTrue;
    s.bbUncorr[0] = 0.0015;
    s.bb[0] = 0.002;
    s.bbUncorr[1] = 99; // not valid: not shown
    s.bbUncorr[2] = -2.5;
    s.bb[2] = 1E-05;
    // The no-value marker is not blanked: it is printed as the number 1E+308, still right-aligned
    // in its fifteen columns.
    s.bbUncorr[7] = kNoValue;
    s.bb[7] = 12;
    EXPECT_EQ(LiveChannelRow(s, false), QStringLiteral("          .0015           -2.5         1E+308"));
    EXPECT_EQ(LiveChannelRow(s, true), QStringLiteral("           .002          1E-05             12"));
    EXPECT_EQ(LiveChannelRow(CalibratedSample{}, false), QString());
}

// The bb and Beta140 lines take their values from channel 0. Depth, K and TrT are each padded to
// ten columns after the equals sign, so an unset K still fits as "1E+308".
TEST(LiveQuantityBlock, SixLabelledLines)
{
    CalibratedSample s;
    s.aCorrected = 0.25;
    s.bb[0] = 0.0042;
    s.beta[0] = 0.0003;
    s.Depth = 12.5f;
    s.K = kNoValue;
    s.TrSignal = 3.75f;
    EXPECT_EQ(LiveQuantityBlock(s), QStringLiteral("a =             .25\r\n"
                                                   "bb =          .0042\r\n"
                                                   "Beta140 =     .0003\r\n"
                                                   "Depth =      12.5\r\n"
                                                   "K =    1E+308\r\n"
                                                   "TrT =      3.75\r\n"));
}

TEST(LivePanels, DepthIsCutToHundredthsOfMetresOrFeet)
{
    CLocale c;
    struct Case {
        float depth;
        bool metres;
        const char* expected;
    };
    // Cutting differs from rounding in the first two rows: 10.567 m would round to 10.57, and its
    // 34.668 ft would round to 34.67. Trailing zeros are not added, so zero depth is "0 m".
    const Case cases[] = {
        {10.567f, true, "10.56 m"},
        {10.567f, false, "34.66 ft"},
        {10.57f, true, "10.57 m"}, // the float's own digits, not 10.5699997 cut to 10.56
        {0, true, "0 m"},
        {100, false, "328.08 ft"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(DepthPanelText(k.depth, k.metres), QLatin1String(k.expected)) << k.depth;
}

TEST(LivePanels, TemperatureAndVoltage)
{
    CLocale c;
    EXPECT_EQ(TemperaturePanelText(18.3f), QStringLiteral("18.3 C"));
    const double t0 = 45000.0;
    // Times are counted in days, so one second is 1/86400. The checks bracket the cut-off between
    // 99.5 s and 101 s of silence without fixing the exact point.
    const double second = 1.0 / 86400.0;
    EXPECT_EQ(VoltagePanelText(12.1f, t0, t0 + 5 * second), QStringLiteral("12.1 V"));
    EXPECT_EQ(VoltagePanelText(12.1f, t0, t0 + 99.5 * second), QStringLiteral("12.1 V"));
    EXPECT_EQ(VoltagePanelText(12.1f, t0, t0 + 101 * second), QStringLiteral("---"));
}

TEST(ReplyBox, LeadingLineEndRemovedAndLongTextLosesItsFirstFifth)
{
    struct Case {
        QString reply;
        QString shown;
    };
    // One leading CR LF or a lone CR is dropped, but LF CR is not recognised and stays. Line ends
    // at the end of the reply are kept.
    const Case cases[] = {
        {QStringLiteral("\r\nOK"), QStringLiteral("OK")},
        {QStringLiteral("\rOK\r\n"), QStringLiteral("OK\r\n")},
        {QStringLiteral("\n\rOK"), QStringLiteral("\n\rOK")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        QString text = c.reply;
        EXPECT_EQ(TrimReplyForDisplay(text), c.shown);
        // The argument itself is trimmed as well as returned, which lets the caller keep the
        // shortened reply as its own stored text.
        EXPECT_EQ(text, c.shown);
    }
    // 10 characters in a box of 8: position round(8 x 0.2) = 2 on, so the first character goes.
    QString longText = QStringLiteral("0123456789");
    // The cut is made once, not repeated until the text fits: nine characters remain for a box of
    // 8.
    EXPECT_EQ(TrimReplyForDisplay(longText, 8), QStringLiteral("123456789"));
    QString full(kResponseBoxMax + 1, QLatin1Char('x'));
    EXPECT_EQ(TrimReplyForDisplay(full).size(), kResponseBoxMax + 1 - 6552);
}

TEST(DataBox, DropsAsMuchOldTextAsTheLineAddsOnceFull)
{
    const QString box(4990, QLatin1Char('a'));
    // The line is 20 characters with its CR LF. 4990 + 20 would give 5010, so 20 old characters go
    // from the front and the size stays at 4990, with 4970 of the old ones left.
    const QString line = QString(18, QLatin1Char('b')) + QStringLiteral("\r\n");
    const QString after = AppendToDataBox(box, line);
    EXPECT_EQ(after.size(), 4990);
    EXPECT_TRUE(after.endsWith(line));
    EXPECT_EQ(after.count(QLatin1Char('a')), 4970);
    EXPECT_EQ(AppendToDataBox(QStringLiteral("x"), QStringLiteral("y\r\n")), QStringLiteral("xy\r\n"));
    // Reaching the maximum exactly counts as full.
    EXPECT_EQ(AppendToDataBox(QString(4997, QLatin1Char('a')), QStringLiteral("b\r\n")).size(), 4997);
}

// ---- One pass over the queue ------------------------------------------------------------------

class RecordingTarget : public LiveDisplayTarget {
public:
    LiveDisplayOption displayOption() const override { return option; }
    QString responseText() const override { return response; }
    // Counting the calls, and not just keeping the text, lets a test tell an unchanged box from
    // one rewritten with the same reply.
    void setResponseText(const QString& text) override
    {
        response = text;
        ++responseSets;
    }
    // Lines are appended exactly as received, so the CR LF, the order and any repeated line all
    // show up in the comparison.
    void addDataLine(const QString& text) override { data += text; }
    // A panel has an entry only once it has been written, so an empty map after clear() proves
    // that a pass set none.
    void setPanel(int panel, const QString& text) override { panels[panel] = text; }
    bool depthInMeters() const override { return metres; }

    LiveDisplayOption option = LiveDisplayOption::RawHex;
    QString response;
    int responseSets = 0;
    QString data;
    std::map<int, QString> panels;
    bool metres = true;
};

class LiveDisplayPass : public test::TickTest {
protected:
    // All lines go to the fake port in one block, each closed with CR LF, and a single tick then
    // takes them in. The display is not touched here: a test calls UpdateLiveDisplay afterwards to
    // drain the queue.
    void feedLines(const QStringList& lines)
    {
        QByteArray bytes;
        for (const QString& l : lines)
            bytes += l.toLatin1() + "\r\n";
        fake(0).feed(bytes);
        tick();
    }
    // Uses the test clock in days, the unit of LastDataTime, so tests can subtract seconds divided
    // by 86400.
    double now() const { return static_cast<double>(factory.tick); }
    CLocale c;
};

TEST_F(LiveDisplayPass, EachOptionShowsItsRowsByPacketType)
{
    const QString d = QString::fromStdString(kDRecord);
    const QString h = QString::fromStdString(withChecksum("*H" + std::string(130, '0')));
    const QString text = QStringLiteral("Sampling started");
    const QString harrier = QStringLiteral("1234567,100,200,300,400,500,600,700,800");
    // The expectations below rest on this type: a long eight-channel line is shown unchanged under
    // all four options.
    ASSERT_EQ(GetPacketType(harrier), PacketLong8);

    struct Case {
        LiveDisplayOption option;
        QString expected;
    };
    CalibratedSample preset;
    preset.ChannelValid[1] = kTrue;
    preset.bbUncorr[1] = 0.5;
    preset.bb[1] = 0.75;
    // The plain text line appears under none of the options, and the "*H" record appears in raw
    // hex alone. The calibrated rows for "*D" come from the preset's channel 1, .5 uncorrected and
    // .75 corrected.
    const Case cases[] = {
        {LiveDisplayOption::RawHex, d + QStringLiteral("\r\n") + h + QStringLiteral("\r\n") + harrier + QStringLiteral("\r\n")},
        {LiveDisplayOption::RawDecimal,
         QStringLiteral("         1600000000   100   200   300   400   500   600   700   800 1 2 3 4 5 0 1 2   256  20 10\r\n")
             + harrier + QStringLiteral("\r\n")},
        // No calibration loaded: the values last left in the calibrated sample.
        {LiveDisplayOption::Calibrated, QStringLiteral("             .5\r\n") + harrier + QStringLiteral("\r\n")},
        {LiveDisplayOption::SigmaCorrected, QStringLiteral("            .75\r\n") + harrier + QStringLiteral("\r\n")},
    };
    for (const Case& k : cases) {
        openWindow(0, 1, 19200, TypeBrillon2);
        WindowRecords(0).LastSample = preset;
        feedLines({text, d, h, harrier});
        RecordingTarget target;
        target.option = k.option;
        UpdateLiveDisplay(0, target, now());
        EXPECT_EQ(target.data, k.expected) << int(k.option);
        // Lines that produce no row are taken off the queue too, so they cannot come back on the
        // next pass.
        EXPECT_EQ(LinkFor(0).terminalQueue.size(), 0) << "every line is shown once";
        ClosePort(0);
    }
}

TEST_F(LiveDisplayPass, CombinedRecordsGiveTheCommaRowAndTheQuantityBlock)
{
    // "*A": seconds 38A4A580 (950314368), hundredths 05, signal 0FA0 (4000), gain 2,
    // transmission 00000C (12), pressure 012C (300), temperature 0E1 (225 / 10 - 10 = 12.5).
    const std::string a = withChecksum("*A38A4A580" "05" "0FA0" "2" "00000C" "012C" "0E1");
    ASSERT_EQ(a.size(), 32u);
    ASSERT_EQ(GetPacketType(a), PacketHexA);
    CalibratedSample preset;
    preset.aCorrected = 0.25;
    preset.bb[0] = 0.5;
    preset.beta[0] = 0.125;
    preset.Depth = 3;
    preset.K = 2;
    preset.TrSignal = 1;
    // Built with the formatter itself, since its layout has its own test; what is checked here is
    // which option prints the block.
    const QString block = LiveQuantityBlock(preset);
    struct Case {
        LiveDisplayOption option;
        QString expected;
    };
    // The raw decimal row is decoded from the record, while the block shows the preset values. The
    // sigma-corrected option has no row for this packet type and adds nothing, not even a line
    // end.
    const Case cases[] = {
        {LiveDisplayOption::RawHex, QString::fromStdString(a) + QStringLiteral("\r\n")},
        {LiveDisplayOption::RawDecimal, QStringLiteral("950314368.05,4000,2,12,300,12.5\r\n")},
        {LiveDisplayOption::Calibrated, block},
        {LiveDisplayOption::SigmaCorrected, QString()},
    };
    for (const Case& k : cases) {
        openWindow(0, 1, 19200, TypeMerlin);
        WindowRecords(0).LastSample = preset;
        feedLines({QString::fromStdString(a)});
        RecordingTarget target;
        target.option = k.option;
        UpdateLiveDisplay(0, target, now());
        EXPECT_EQ(target.data, k.expected) << int(k.option);
        ClosePort(0);
    }
}

TEST_F(LiveDisplayPass, ACalibratedWindowShowsTheLineCalibrated)
{
    openWindow(0, 1, 19200, TypeBrillon2);
    WindowRecord& rec = WindowRecords(0);
    rec.Cal = std::make_unique<CalibrationDataClass>();
    InstallCalibrationFileAccess();
    ASSERT_TRUE(LoadFromFile(*rec.Cal, test::dataPath(QStringLiteral("datafiles/data/b2.cal"))));
    // LoadFromFile is handed the calibration object alone, so the window's own flag is set
    // separately.
    rec.CalLoaded = kTrue;
    // Read by the "*D" layout above: counts 03E8, 09C4 and 012C are 1000, 2500 and 300 with gains
    // 1, 2 and 1, the other five channels are zero, and pressure 03E8 is 1000.
    const QString line = QStringLiteral("*D499602D203E809C4012C000000000000000000001210000003E8960081");
    feedLines({line});
    RecordingTarget target;
    target.option = LiveDisplayOption::Calibrated;
    UpdateLiveDisplay(0, target, now());

    // The same values as the record loop's own calibration of that line.
    CalibratedSample expected;
    ASSERT_TRUE(DecodeAndCalibrate(line, *rec.Cal, expected, TypeBrillon2));
    // Guards the comparison below: with no valid channel both sides would be a bare line end and
    // the test would pass without proving anything.
    ASSERT_NE(LiveChannelRow(expected, false), QString());
    EXPECT_EQ(target.data, LiveChannelRow(expected, false) + QStringLiteral("\r\n"));
    // The pass leaves its result in LastSample, which is where the panels and later uncalibrated
    // rows read from.
    EXPECT_EQ(rec.LastSample.bbUncorr[0], expected.bbUncorr[0]);
}

TEST_F(LiveDisplayPass, PanelsFollowEachLineAndTheVoltageGoesAfterASilence)
{
    openWindow(0, 1, 19200, TypeBrillon2);
    WindowRecord& rec = WindowRecords(0);
    rec.LastSample.Depth = 10.567f;
    rec.LastSample.Temperature = 18.5f;
    rec.LastSample.Voltage = 11.5f;
    // Plain text yields no data row, yet it is enough to refresh the panels from the values in
    // LastSample.
    feedLines({QStringLiteral("hello")});
    RecordingTarget target;
    target.metres = false;
    rec.LastDataTime = now() - 50.0 / 86400.0;
    UpdateLiveDisplay(0, target, now());
    EXPECT_EQ(target.panels[kDepthPanel], QStringLiteral("34.66 ft"));
    EXPECT_EQ(target.panels[kTemperaturePanel], QStringLiteral("18.5 C"));
    EXPECT_EQ(target.panels[kVoltagePanel], QStringLiteral("11.5 V"));

    // Nothing queued: nothing refreshed.
    target.panels.clear();
    UpdateLiveDisplay(0, target, now());
    EXPECT_TRUE(target.panels.empty());

    // 101 s without a data line, then a line arrives.
    rec.LastDataTime = now() - 101.0 / 86400.0;
    feedLines({QStringLiteral("again")});
    UpdateLiveDisplay(0, target, now());
    // The text line that triggered the refresh does not count as data: had it renewed
    // LastDataTime, the voltage would still be shown.
    EXPECT_EQ(target.panels[kVoltagePanel], QStringLiteral("---"));
}

TEST_F(LiveDisplayPass, ReplyBoxFollowsTheReplyAndEmptiesWithThePort)
{
    openWindow(0, 1, 19200, TypeBrillon2);
    WindowRecord& rec = WindowRecords(0);
    rec.ReplyText = QStringLiteral("\r\nOK");
    RecordingTarget target;
    // The queue is empty here, so the reply is handled even on a pass that refreshes no panels.
    // The trimmed text is also written back to the record, which is what lets the next pass find
    // box and reply equal.
    UpdateLiveDisplay(0, target, now());
    EXPECT_EQ(target.response, QStringLiteral("OK"));
    EXPECT_EQ(rec.ReplyText, QStringLiteral("OK"));
    UpdateLiveDisplay(0, target, now());
    EXPECT_EQ(target.responseSets, 1) << "an unchanged reply is not written again";

    ClosePort(0);
    // Set after the port is closed, so the pass must discard it: both the box and the stored reply
    // end up empty.
    rec.ReplyText = QStringLiteral("stale");
    UpdateLiveDisplay(0, target, now());
    EXPECT_EQ(target.response, QString());
    EXPECT_EQ(rec.ReplyText, QString());
}

} // namespace

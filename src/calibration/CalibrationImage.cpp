/*
 * Translates between a calibration object and the 128-byte record of a combined instrument, and
 * reads and writes that record as a file. The two directions treat trouble differently:
 * ApplyCalibrationImage sets fields independently and skips one that fails, while
 * EncodeCalibrationImage gives up at the first value that does not fit and names its group. The
 * byte positions and scale factors appear once in encode and once in ApplyCalibrationImage, so a
 * change to one must be matched in the other. File access wraps these two and reports failures to
 * the user.
 */
#include "calibration/CalibrationImage.h"

#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFileText.h"
#include "foundation/Conversions.h"
#include "foundation/OperatorText.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <cstring>
#include <optional>

namespace qm {

namespace {

constexpr int kTypeMerlinCode = 0xA;
constexpr int kTypeOspreyCode = 0xC;
constexpr int kLabelLength = 16;
constexpr double kMuRhoOfOlderImages = 0.98; // what an image without MuRho stands for

// ---- Reading ----------------------------------------------------------------------------------

class ImageReader {
public:
    // Keeps a reference, so the array must outlive the reader. The accessors do not check
    // positions; ApplyCalibrationImage tests the size of the record before it makes a reader.
    explicit ImageReader(const QByteArray& b) : b_(b) {}
    uint8_t byte(int at) const { return static_cast<uint8_t>(b_[at]); }
    // Low byte first: the bytes 0x34, 0x12 give 0x1234.
    uint16_t word(int at) const { return static_cast<uint16_t>(byte(at) | (byte(at + 1) << 8)); }
    int16_t signedWord(int at) const { return static_cast<int16_t>(word(at)); }
    // The upper word is widened to unsigned before the shift, because a set top bit would
    // otherwise be shifted into the sign of an int.
    uint32_t dword(int at) const { return uint32_t(word(at)) | (uint32_t(word(at + 2)) << 16); }
    int32_t signedLong(int at) const { return static_cast<int32_t>(dword(at)); }
    float decimal(int at) const { return DecimalWordToSingle(signedWord(at)); }
    float single(int at) const
    {
        const uint32_t v = dword(at);
        float f;
        // Copies the bit pattern; a cast would convert the number instead.
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
    int signedByte(int at) const { return byte(at) > 127 ? byte(at) - 256 : byte(at); }

private:
    const QByteArray& b_;
};

// Sign extension of a 24-bit value: 0xFFFFFE is 16777214, less 16777216 gives -2. Values below
// 8388608 stay as they are.
int32_t from24Bits(int32_t v) { return v >= (1 << 23) ? v - (1 << 24) : v; }

// Each field is set on its own; one that fails is skipped and the rest still load.
template <typename F>
void field(F&& f)
{
    // What does not derive from std::exception is not caught here and reaches the caller.
    try {
        f();
    } catch (const std::exception&) {
    }
}

// ---- Writing ----------------------------------------------------------------------------------

class ImageWriter {
public:
    // Starts as all zeros, so bytes that no field writes go out as 0.
    ImageWriter() : b_(kCalibrationImageSize, '\0') {}
    // Keeps the low eight bits without complaint, so callers check the range first. A negative
    // word relies on this: -2 goes out as 0xFE, 0xFF.
    void byte(int at, int v) { b_[at] = static_cast<char>(static_cast<uint8_t>(v)); }
    void word(int at, int v)
    {
        byte(at, v & 0xFF);
        byte(at + 1, (v >> 8) & 0xFF);
    }
    void single(int at, float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, sizeof v);
        for (int i = 0; i < 4; ++i)
            byte(at + i, int((v >> (8 * i)) & 0xFF));
    }
    const QByteArray& bytes() const { return b_; }

private:
    QByteArray b_;
};

// A value that does not fit its field ends the writing with the group's name.
struct DoesNotFit : std::exception {};

double wholeIn(double x, double lo, double hi)
{
    const double r = RoundHalfEven(x);
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(r >= lo && r <= hi))
        throw DoesNotFit{};
    return r;
}

int int16Of(double x) { return static_cast<int>(wholeIn(x, -32768.0, 32767.0)); }

// The decimal word of x. The format holds 0 and positive values up to 4095e3; anything else
// would go in as a different number, so it is refused.
int decimalWordOf(double x)
{
    // NaN would slip past both comparisons below, so it needs its own test.
    if (std::isnan(x))
        throw DoesNotFit{};
    if (x < 0) {
        // The smallest step is 10^(3 - 15) = 1e-12. Rounding noise such as -4e-13 scales to -0.4
        // and is stored as 0, while -2e-12 scales to -2 and is refused.
        if (RoundHalfEven(x * 1e12) != 0) // below the smallest step the word can show
            throw DoesNotFit{};
        x = 0;
    }
    // From here the mantissa would round to 4096 even at the largest scale, one more than its 12
    // bits hold.
    if (x >= 4095.5e3)
        throw DoesNotFit{};
    return static_cast<uint16_t>(SingleToDecimalWord(static_cast<float>(x)));
}

// A wavelength word: 10 bits of wavelength, 6 of bandwidth code.
int wavelengthWordOf(int lambda, int bandwidthCode)
{
    if (lambda < 0 || lambda > 1023 || bandwidthCode < 0 || bandwidthCode > 63)
        throw DoesNotFit{};
    // Wavelength 470 with code 3 gives 470 + 3072 = 3542; reading takes 3542 % 1024 = 470 and 3542
    // / 1024 = 3. The limits above keep the two parts from running into each other.
    return lambda + 1024 * bandwidthCode;
}

// Characters 3-4 (year), 5-6 (month) and 7 on (unit) of a combined instrument's serial number.
void serialParts(const QString& serial, int& unit, int& monthByte)
{
    // The unit has 12 bits: four in byte 0 beside the type code, eight in byte 1.
    unit = static_cast<int>(wholeIn(Val(serial.mid(6)), 0, 4095));
    double yy = RoundHalfEven(Val(serial.mid(2, 2)));
    const double mm = RoundHalfEven(Val(serial.mid(4, 2)));
    // Two-digit years below 98 belong to the 2000s, so 04 counts as 104.
    if (yy < 98)
        yy += 100;
    // "MR040407" gives 104 * 12 + 4 - 1188 = 64, which ImageSerialText turns back into 0404. One
    // byte reaches from December 1998 (0) to March 2020 (255); months outside that are refused.
    monthByte = static_cast<int>(wholeIn(yy * 12 + mm - 1188, 0, 255));
}

void encode(CalibrationDataClass& cal, ImageWriter& w, QString& group)
{
    // Set before the values of each group are converted, so that after an exception it names the
    // group at fault. The text is shown to the user through ImageWriteFailureMessage.
    group = QStringLiteral("Serial Number");
    int unit = 0;
    int monthByte = 0;
    serialParts(cal.SerialNum, unit, monthByte);
    int typeCode = 0;
    if (cal.DeviceType == TypeMerlin)
        typeCode = kTypeMerlinCode;
    else if (cal.DeviceType == TypeOsprey)
        typeCode = kTypeOspreyCode;
    w.byte(0, (typeCode << 4) | (unit / 256));
    w.byte(1, unit % 256);
    // Stored in steps of 20, so 300 goes in as 15 and the largest depth is 5100.
    w.byte(2, static_cast<int>(wholeIn(double(cal.MaxDepth) / 20.0, 0, 255)));
    w.byte(3, monthByte);

    group = QStringLiteral("Label");
    // A label of more than 16 characters is cut in the image but stays whole in cal. A shorter one
    // is padded so that the loop below has 16 characters to take.
    const bool padLabel = cal.Label.size() < kLabelLength;
    const QString label = padLabel ? PadWithNulls(cal.Label, kLabelLength) : cal.Label.left(kLabelLength);
    for (int i = 0; i < kLabelLength; ++i)
        w.byte(4 + i, static_cast<uint8_t>(EncodeWindows1252(QString(label[i])).at(0)));

    group = QStringLiteral("Calibration Time");
    int64_t seconds = 0; // a calibration without a date stores the image's own epoch
    if (cal.CalTime.isValid()) {
        const QDateTime epoch(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC);
        // Signed 32-bit seconds from the start of 1980 in UTC, which reach into January 2048; a
        // later date is refused.
        seconds = static_cast<int64_t>(
            wholeIn(double(cal.CalTime.toMSecsSinceEpoch() - epoch.toMSecsSinceEpoch()) / 1000.0, -2147483648.0,
                    2147483647.0));
    }
    // Goes through the signed type first, so a date before 1980 keeps its two's complement bits,
    // which signedLong reads back.
    const auto s = static_cast<uint32_t>(static_cast<int32_t>(seconds));
    w.word(20, int(s & 0xFFFF));
    w.word(22, int(s >> 16));

    group = QStringLiteral("Configuration");
    const int config = static_cast<int>(wholeIn(Val(cal.ConfigNum), 0, 65535));
    // High byte first, unlike the words of the record: 258 is stored as 1, 2.
    w.byte(24, config / 256);
    w.byte(25, config % 256);

    group = QStringLiteral("Depth Calibration");
    w.word(26, decimalWordOf(cal.DepthCal));
    w.word(28, int16Of(cal.DepthOff));

    group = QStringLiteral("K Depth Compensation");
    // Scaled to a signed word: 0.05 is stored as 1000, and the largest coefficient is about 1.638.
    // The threshold between the two coefficients is an unsigned word.
    w.word(30, int16Of(double(cal.KDepthCoeff(0, 0)) * 20000.0));
    w.word(32, static_cast<int>(wholeIn(cal.KDepthThresh(0, 0), 0, 65535)));
    w.word(34, int16Of(double(cal.KDepthCoeff(0, 1)) * 20000.0));
    w.word(36, 0);

    group = QStringLiteral("Lambda");
    w.word(38, wavelengthWordOf(cal.lambda(0), cal.bDeltaLambda(0)));

    group = QStringLiteral("Gain");
    for (int i = 1; i <= 5; ++i)
        w.word(40 + 2 * (i - 1), decimalWordOf(cal.gain(0, i)));

    group = QStringLiteral("Offset");
    // Offsets 1 and 2 share one word, a byte each; offsets 3 to 5 have a signed word each.
    for (int g = 1; g <= 2; ++g) {
        int16_t v = static_cast<int16_t>(int16Of(cal.DarkOffset(0, g)));
        w.byte(50 + g - 1, IntToSignedByte(v));
    }
    w.word(52, int16Of(cal.DarkOffset(0, 3)));
    w.word(54, int16Of(cal.DarkOffset(0, 4)));
    w.word(56, int16Of(cal.DarkOffset(0, 5)));

    group = QStringLiteral("Mu");
    w.word(58, decimalWordOf(cal.Mu(0, 0)));

    group = QStringLiteral("Sigma");
    for (int i = 0; i <= 2; ++i)
        w.word(60 + 2 * i, decimalWordOf(cal.Sigma(0, i)));

    group = QStringLiteral("bb coefficient");
    w.word(66, decimalWordOf(cal.beta2bb(0)));

    group = QStringLiteral("bb temperature coefficient");
    // Stored in millionths, so 0.001 becomes 1000 and the largest value is about 0.0328.
    w.word(68, int16Of(cal.bTempCoeff(0) * 1000000.0));

    group = QStringLiteral("bb calibration temperature");
    w.word(70, decimalWordOf(cal.bCalTemp));

    group = QStringLiteral("Attenuation Lambda");
    w.word(72, wavelengthWordOf(cal.KLambda(0), cal.KDeltaLambda(0)));

    group = QStringLiteral("Purewater/air/nought Transmission");
    const int32_t nought = cal.TrNought(0);
    const int32_t pure = cal.TrPure(0);
    if (nought < -(1 << 23) || nought > (1 << 24) - 1 || pure < 0 || pure > (1 << 24) - 1)
        throw DoesNotFit{};
    // Masking keeps the low 24 bits, so a negative nought value goes out in two's complement: -2
    // becomes 0xFFFFFE.
    const auto n24 = static_cast<uint32_t>(nought) & 0xFFFFFF;
    const auto p24 = static_cast<uint32_t>(pure);
    // The six bytes of the two values are interleaved, not in plain byte order. A nought value of
    // 0x123456 puts 0x34 in byte 74, 0x12 in byte 75 and 0x56 in byte 77; the pure value has its
    // high, low and middle bytes in 76, 78 and 79.
    w.byte(74, int((n24 >> 8) & 0xFF));
    w.byte(75, int((n24 >> 16) & 0xFF));
    w.byte(76, int((p24 >> 16) & 0xFF));
    w.byte(77, int(n24 & 0xFF));
    w.byte(78, int(p24 & 0xFF));
    w.byte(79, int((p24 >> 8) & 0xFF));

    group = QStringLiteral("Attenuation calibration temperature");
    w.word(80, decimalWordOf(cal.KCalTemp(0)));

    group = QStringLiteral("Attenuation path length");
    w.word(82, decimalWordOf(cal.KPath(0)));

    group = QStringLiteral("Attenuation chi");
    // SigmaExp is stored divided by a million and multiplied again on reading. KChi 1 and 2 follow
    // it; KChi 0 and 3 are not stored, and reading sets them to 0.
    w.single(84, static_cast<float>(cal.SigmaExp(0) / 1000000.0));
    w.single(88, cal.KChi(0, 1));
    w.single(92, cal.KChi(0, 2));
    w.single(96, 0.0f);

    group = QStringLiteral("Mu Rho");
    // Older images keep the pure-water absorption here instead of MuRho; such a calibration
    // (MuRho at the value reading gives it, aPure set) goes back the way it came.
    const float aPure = cal.aPure(0);
    // The word has two meanings, told apart on reading by size: above 100 it is MuRho times 1000.
    // With aPure 0.05 and MuRho 0.98, 0.05 is written; with aPure 0, 980 is written.
    if (aPure > 0 && aPure <= 100 && cal.MuRho(0) == kMuRhoOfOlderImages)
        w.word(100, decimalWordOf(aPure));
    else
        w.word(100, decimalWordOf(cal.MuRho(0) * 1000.0));

    group = QStringLiteral("Beta pure");
    w.word(102, decimalWordOf(cal.betaPure(0)));

    group = QStringLiteral("Attenuation temperature coefficient");
    // Six singles from byte 104 to byte 127, the end of the record.
    for (int j = 0; j <= 5; ++j)
        w.single(104 + 4 * j, cal.KTempCoeff(0, j));

    // Comes last, when every group has fitted, so a refused calibration leaves cal as it was.
    if (padLabel)
        cal.Label = label;
}

}  // namespace

void NameCombinedChannels(CalibrationDataClass& cal)
{
    // Whole numbers written without grouping, so that the wavelength read back from the name
    // is the wavelength whatever the regional settings.
    const QString k = QString::number(cal.KLambda(0));
    // Each name has its own field call, so one that is refused does not keep the others from being
    // set. Wavelength 470 gives "bb(470)".
    field([&] { cal.setName(0, QLatin1String("bb(") + QString::number(cal.lambda(0)) + QLatin1Char(')')); });
    field([&] {
        cal.setName(1, (cal.DeviceType == TypeMerlin ? QLatin1String("a(") : QLatin1String("c(")) + k + QLatin1Char(')'));
    });
    field([&] { cal.setName(2, QLatin1String("k(") + k + QLatin1Char(')')); });
}

InstrumentType ImageDeviceType(uint8_t byte0)
{
    switch (byte0 >> 4) {
    case kTypeMerlinCode:
        return TypeMerlin;
    case kTypeOspreyCode:
        return TypeOsprey;
    default:
        return TypeUnknown;
    }
}

QString ImageSerialText(uint8_t byte0, uint8_t byte1, uint8_t byte3)
{
    QString code;
    switch (ImageDeviceType(byte0)) {
    case TypeMerlin:
        code = QStringLiteral("MR");
        break;
    case TypeOsprey:
        code = QStringLiteral("OY");
        break;
    default:
        code = QStringLiteral("XX"); // names no instrument family
        break;
    }
    // The 11 makes byte 3 = 0 come out as December: n = 11 gives year 98 and month 11 + 1 = 12.
    const int n = byte3 + 11;
    int yymm = (n / 12 + 98) * 100 + (n % 12) + 1;
    // Drops the century from 2000 on: byte 3 = 13 gives n = 24, then 100 * 100 + 1 = 10001, which
    // becomes 1 and prints as "0001".
    if (yymm > 10000)
        yymm -= 10000;
    const int unit = (byte0 & 0x0F) * 256 + byte1;
    return code + QString::asprintf("%04d%02d", yymm, unit);
}

bool ApplyCalibrationImage(const QByteArray& image, CalibrationDataClass& cal)
{
    // The fixed positions read below, up to byte 127, rely on this test.
    if (image.size() != kCalibrationImageSize)
        return false;
    const ImageReader r(image);
    field([&] { cal.DeviceType = ImageDeviceType(r.byte(0)); });
    field([&] { cal.SerialNum = ImageSerialText(r.byte(0), r.byte(1), r.byte(3)); });
    field([&] { cal.MaxDepth = float(r.byte(2) * 20); });
    field([&] { cal.Label = DecodeWindows1252(image.mid(4, kLabelLength)); });
    field([&] { cal.CalTime = YearSecondsToDate(r.signedLong(20), 1980); });
    field([&] { cal.ConfigNum = QString::number(r.byte(24) * 256 + r.byte(25)); });
    field([&] { cal.DepthCal = r.decimal(26); });
    field([&] { cal.DepthOff = r.signedWord(28); });

    field([&] { cal.setKDepthCoeff(0, 0, static_cast<float>(r.signedWord(30) / 20000.0)); });
    field([&] { cal.setKDepthThresh(0, 0, r.word(32)); });
    field([&] { cal.setKDepthCoeff(0, 1, static_cast<float>(r.signedWord(34) / 20000.0)); });

    for (int i = 1; i <= 5; ++i)
        field([&] { cal.setGain(0, i, r.decimal(40 + 2 * (i - 1))); });

    field([&] { cal.setDarkOffset(0, 1, r.signedByte(50)); });
    field([&] { cal.setDarkOffset(0, 2, r.signedByte(51)); });
    field([&] { cal.setDarkOffset(0, 3, r.signedWord(52)); });
    field([&] { cal.setDarkOffset(0, 4, r.signedWord(54)); });
    field([&] { cal.setDarkOffset(0, 5, r.signedWord(56)); });

    field([&] { cal.setMu(0, 0, r.decimal(58)); });
    for (int i = 0; i <= 2; ++i)
        field([&] { cal.setSigma(0, i, r.decimal(60 + 2 * i)); });
    field([&] { cal.setBeta2bb(0, r.decimal(66)); });
    field([&] { cal.setBTempCoeff(0, r.signedWord(68) / 1000000.0); });
    field([&] { cal.bCalTemp = r.decimal(70); });

    // The remainder is the wavelength in the low ten bits, the quotient the bandwidth code above
    // them.
    field([&] { cal.setKLambda(0, r.word(72) % 1024); });
    field([&] { cal.setKDeltaLambda(0, r.word(72) / 1024); });
    field([&] { cal.setLambda(0, r.word(38) % 1024); });
    field([&] { cal.setBDeltaLambda(0, r.word(38) / 1024); });

    // Gathers the interleaved bytes in the order in which encode spreads them: high, middle, low.
    field([&] { cal.setTrNought(0, from24Bits(r.byte(75) * 65536 + r.byte(74) * 256 + r.byte(77))); });
    field([&] { cal.setTrPure(0, from24Bits(r.byte(76) * 65536 + r.byte(79) * 256 + r.byte(78))); });

    field([&] { cal.setKCalTemp(0, r.decimal(80)); });
    field([&] { cal.setKPath(0, r.decimal(82)); });

    field([&] { cal.setKChi(0, 0, 0.0f); });
    field([&] { cal.setSigmaExp(0, double(r.single(84)) * 1000000.0); });
    field([&] { cal.setKChi(0, 1, r.single(88)); });
    field([&] { cal.setKChi(0, 2, r.single(92)); });
    field([&] { cal.setKChi(0, 3, 0.0f); });

    field([&] {
        const float v = r.decimal(100);
        // 980 is read as MuRho 0.98 with aPure 0, while 0.05 is read as aPure with the fixed
        // MuRho. encode looks for that same pair when it chooses what to write back.
        if (v > 100) {
            cal.setAPure(0, 0.0f);
            cal.setMuRho(0, double(v) / 1000.0);
        } else {
            cal.setAPure(0, v);
            cal.setMuRho(0, kMuRhoOfOlderImages);
        }
    });
    field([&] { cal.setBetaPure(0, r.decimal(102)); });
    for (int j = 0; j <= 5; ++j)
        field([&] { cal.setKTempCoeff(0, j, r.single(104 + 4 * j)); });

    // Needs the device type and both wavelengths, so it follows the fields above; the derived
    // values are computed after it, from the finished set.
    NameCombinedChannels(cal);
    field([&] { cal.CheckAndUpdateAll(); });
    // True means that the record had the right size; fields that were skipped are not reported.
    return true;
}

bool EncodeCalibrationImage(CalibrationDataClass& cal, QByteArray& image, QString& failedGroup)
{
    image.clear();
    failedGroup.clear();
    ImageWriter w;
    QString group;
    try {
        // Works on a local writer, so a record that is only partly filled when a value is refused
        // does not reach the caller.
        encode(cal, w, group);
    } catch (const std::exception&) { // DoesNotFit, or an index the calibration refuses
        failedGroup = group;
        return false;
    }
    image = w.bytes();
    return true;
}

void LoadBinaryConfigIntoCal(const QString& fileName, CalibrationDataClass& cal)
{
    QFile f;
    if (const int error = OpenForReading(f, fileName)) {
        ShowError(QLatin1String("Error opening calibration file '") + fileName + QLatin1String("': ") +
                  SystemErrorText(error) + QLatin1String(" (") + QString::number(error) +
                  QLatin1String(").  Calibration data not valid."));
        return;
    }
    // Asks for one byte more than a record holds, which is enough to tell a longer file without
    // reading all of it.
    const QByteArray bytes = f.read(kCalibrationImageSize + 1);
    if (bytes.size() != kCalibrationImageSize) {
        ShowError(QLatin1String("The calibration image '") + fileName + QLatin1String("' is ") +
                  (bytes.size() > kCalibrationImageSize ? QLatin1String("longer") : QLatin1String("shorter")) +
                  QLatin1String(" than 128 bytes.  Calibration data not valid."));
        return;
    }
    ApplyCalibrationImage(bytes, cal);
}

QString ImageWriteFailureMessage(const QString& group)
{
    return QLatin1String("Storing of the calibration was interrupted because of an error saving the ") + group +
           QLatin1String(" parameter(s).");
}

bool WriteBinaryConfigFromCal(CalibrationDataClass& cal, const QString& fileName)
{
    QByteArray image;
    QString group;
    // Encoding comes before the file is opened, so a value that does not fit leaves an existing
    // file alone.
    if (!EncodeCalibrationImage(cal, image, group)) {
        ShowError(ImageWriteFailureMessage(group));
        return false;
    }
    QSaveFile f(fileName);
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failure at any
    // of the three steps keeps the earlier file. The label in cal may already have been padded by
    // then.
    if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size() || !f.commit()) {
        ShowError(ImageFileFailureMessage(fileName, f.errorString()));
        return false;
    }
    return true;
}

QString ImageFileFailureMessage(const QString& fileName, const QString& why)
{
    // WithFullStop is applied to the reason because it ends the sentence and comes from elsewhere,
    // such as QSaveFile's error text.
    return QLatin1String("The calibration image could not be written to '") + fileName + QLatin1String("': ") +
           WithFullStop(why);
}

}  // namespace qm

/*
 * Builds the calibration a simulated instrument holds, from built-in values, a calibration text or
 * a 128-byte binary image. Text is first parsed into a flat list of section, key and value. The
 * model's family then decides its form: channel records for the sensors, a packed image for the
 * combined instruments, kept lines plus numbers for the Harrier. The combined instruments' values
 * are read back out of the image, so they show its rounding, and the packing and unpacking code
 * must agree on every offset, scale and byte order.
 */
#include "SimCalibration.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qmsim {

namespace {

// Lines are split at the line feed, so a file with CR LF endings leaves the carriage return
// behind; it is removed here.
std::string stripLineEnd(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// Ends the value at the first control character (a tab included), comma or "//", then trims
// blanks: " .01 // note" gives ".01". Single slashes do not cut, so the date in "1700000000
// (11/14/23 22:13:20)" stays and the number is taken from the front later.
std::string valueOf(std::string_view raw)
{
    size_t end = raw.size();
    for (size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c < 32 || raw[i] == ',' || (raw[i] == '/' && i + 1 < raw.size() && raw[i + 1] == '/')) {
            end = i;
            break;
        }
    }
    std::string v(raw.substr(0, end));
    size_t b = v.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    size_t e = v.find_last_not_of(' ');
    return v.substr(b, e - b + 1);
}

// Stores the low 16 bits, low byte first. Going through a signed type does not change the bits, so
// an unsigned 60000 is stored as EA60 just as -2 is stored as FFFE.
void putLE16(Image& img, int off, int v)
{
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    img[off] = static_cast<std::uint8_t>(u & 0xFF);
    img[off + 1] = static_cast<std::uint8_t>(u >> 8);
}

// The decimal word has no sign: a negative value is stored as zero. Fields that can be negative go
// through putLE16 or putFloat instead.
void putDecimal(Image& img, int off, double v)
{
    const std::uint16_t w = encodeDecimalWord(v);
    img[off] = static_cast<std::uint8_t>(w & 0xFF);
    img[off + 1] = static_cast<std::uint8_t>(w >> 8);
}

// Copies the bit pattern with memcpy, then writes it by shifts, so the image has the low byte
// first whatever the host's byte order: 1.0 becomes 00 00 80 3F.
void putFloat(Image& img, int off, float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i)
        img[off + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Returns the word unsigned; a caller reading a signed field must cast it to a 16-bit signed type,
// or -2 comes back as 65534.
std::uint16_t getLE16(const Image& img, int off)
{
    return static_cast<std::uint16_t>(img[off] | (img[off + 1] << 8));
}

int clampInt(long long v, int lo, int hi)
{
    return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
}

// Accepts two characters of any kind followed by at least five digits. The minimum length lets
// imageFromText cut out year, month and unit without running past the end: "MR040407" is year 04,
// month 04, unit 07.
bool isCombinedSerial(const std::string& s)
{
    if (s.size() < 7)
        return false;
    for (size_t i = 2; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

}  // namespace

// A heading applies to every entry after it until the next one; entries before the first heading
// get an empty section. Keys are kept exactly as written, blanks included, while values are
// cleaned by valueOf. Raw lines are kept beside the entries because the Harrier's calibration
// retains them.
CalText CalText::parse(std::string_view text)
{
    CalText t;
    std::string heading;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        line = stripLineEnd(line);
        t.lines.push_back(line);
        const size_t open = line.find('[');
        if (open != std::string::npos) {
            const size_t close = line.find(']', open);
            if (close != std::string::npos)
                heading = line.substr(open + 1, close - open - 1);
        }
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            t.entries.push_back({heading, line.substr(0, eq), valueOf(std::string_view(line).substr(eq + 1))});
    }
    // Trailing blank lines go so that the last kept line has text, which the check for "[End]" in
    // fromText relies on.
    while (!t.lines.empty() && t.lines.back().empty())
        t.lines.pop_back();
    return t;
}

// Matches case and blanks exactly, and the first of duplicate keys wins. The pointer refers into
// entries, so it holds as long as that list is neither changed nor destroyed.
const CalEntry* CalText::find(std::string_view section, std::string_view key) const
{
    for (const auto& e : entries)
        if (e.section == section && e.key == key)
            return &e;
    return nullptr;
}

// The fallback covers a missing key alone. A key that is present without a readable number, such
// as "Mu=", gives 0.
double CalText::number(std::string_view section, std::string_view key, double fallback) const
{
    const CalEntry* e = find(section, key);
    if (!e)
        return fallback;
    return leadingNumber(e->value).value_or(0.0);
}

// As with number(), a key that is present but empty returns the empty text, not the fallback.
std::string CalText::text(std::string_view section, std::string_view key, std::string fallback) const
{
    const CalEntry* e = find(section, key);
    return e ? e->value : fallback;
}

// Packs a positive number as a 12-bit mantissa with a power of ten in the top four bits. 3.16 is
// multiplied up to 3160 in three steps, so the code is 3 + 3 = 6 and the word 6C58, which decodes
// as 3160 / 1000.
std::uint16_t encodeDecimalWord(double x)
{
    // Written as a negated test so that NaN lands here too, along with zero and negatives. The
    // mantissa is 0, so the word decodes to 0.
    if (!(x > 0))
        return 0xF000;
    int e = 0;
    // Compares the rounded value because 4095.6 would round to 4096 and no longer fit in 12 bits.
    // Three steps down bring the code to 0, a factor of 1000, so the largest number that fits is
    // 4095000.
    while (std::nearbyint(x) > 4095 && e > -3) {
        x /= 10;
        --e;
    }
    // Scales up while another digit still fits, to keep as much precision as possible. A value
    // just scaled down is at least 409.55, so this loop does not undo the one above. The limit of
    // 12 keeps the code within four bits.
    while (x <= 409.5 && e < 12) {
        x *= 10;
        ++e;
    }
    const auto m = static_cast<std::uint16_t>(roundHalfEven(x) & 0x0FFF);
    return static_cast<std::uint16_t>(m | ((e + 3) << 12));
}

double decodeDecimalWord(std::uint16_t w)
{
    const int m = w & 0x0FFF;
    const int c = w >> 12;
    return m * std::pow(10.0, 3 - c);
}

// The XMODEM CRC: polynomial 0x1021, starting from 0, high bit first. The text "123456789" gives
// 31C3. The casts back to 16 bits drop what the shift pushes out of the top.
std::uint16_t crc16Xmodem(const std::uint8_t* data, size_t n)
{
    std::uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

// Byte 3 counts months from December 1998. A stored 64 gives n = 75, so the year is 6 + 98 = 104
// and the month 3 + 1 = 4; 10404 loses its century and prints as "0404". The unit number spans the
// low half of byte 0 and all of byte 1.
std::string serialFromImage(const Image& img)
{
    const int type = img[0] >> 4;
    std::string s = type == 0xA ? "MR" : type == 0xC ? "OY" : "XX";
    const int n = img[3] + 11;
    int yymm = (n / 12 + 98) * 100 + (n % 12) + 1;
    if (yymm > 10000)
        yymm -= 10000;
    const int unit = (img[0] & 0x0F) * 256 + img[1];
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d", yymm, unit);
    return s + buf;
}

// The image starts out zeroed and a missing key reads as 0, so gaps in the text become zeros, not
// defaults. Offsets, scales and byte orders here are mirrored in combinedView and serialFromImage;
// change them together.
Image imageFromText(const CalText& t, Model model, const std::string& serialOverride)
{
    Image img{};
    const std::string G = "General", S = "Scattering", A = "Attenuation";
    // A well-formed serial from the caller wins over the text's own; if neither has the right
    // shape, a fixed one for the model is used, so the digits cut out below exist.
    std::string serial = isCombinedSerial(serialOverride) ? serialOverride : t.text(G, "Serial");
    if (!isCombinedSerial(serial))
        serial = model == Model::Merlin ? "MR040407" : "OY040407";
    const int unit = clampInt(static_cast<long long>(leadingNumber(serial.substr(6)).value_or(0)), 0, 4095);
    // The instrument type takes the high half of this byte and the unit's top four bits the low
    // half: unit 300 of a Merlin is stored as A1 2C.
    img[0] = static_cast<std::uint8_t>((unit / 256) | ((model == Model::Merlin ? 0xA : 0xC) << 4));
    img[1] = static_cast<std::uint8_t>(unit % 256);
    // Depth is kept in steps of 20, so 200 is stored as 10 and anything finer is lost.
    img[2] = static_cast<std::uint8_t>(clampInt(roundHalfEven(t.number(G, "MaxDepth") / 20), 0, 255));
    int yy = static_cast<int>(leadingNumber(serial.substr(2, 2)).value_or(4));
    const int mm = static_cast<int>(leadingNumber(serial.substr(4, 2)).value_or(1));
    // Two-digit years below 98 belong to the 2000s: 04 becomes 104, and 104 * 12 + 4 - 1188 = 64
    // is what serialFromImage turns back into "0404".
    if (yy < 98)
        yy += 100;
    img[3] = static_cast<std::uint8_t>(clampInt(yy * 12 + mm - 1188, 0, 255));
    const std::string label = t.text(G, "Label");
    // A shorter label is padded by the zeros already there; one of 16 characters or more fills the
    // field and has no terminator.
    for (size_t i = 0; i < 16 && i < label.size(); ++i)
        img[4 + i] = static_cast<std::uint8_t>(label[i]);
    const auto calTime = static_cast<std::int32_t>(t.number(G, "CalTime"));
    for (int i = 0; i < 4; ++i)
        img[20 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(calTime) >> (8 * i));
    const int config = static_cast<int>(t.number(G, "Config"));
    // The configuration is stored high byte first, unlike the low-first words written by putLE16.
    img[24] = static_cast<std::uint8_t>((config / 256) & 0xFF);
    img[25] = static_cast<std::uint8_t>(config % 256);
    putDecimal(img, 26, t.number(G, "DepthCal"));
    putLE16(img, 28, clampInt(roundHalfEven(t.number(G, "DepthOff")), -32768, 32767));
    putLE16(img, 30, clampInt(roundHalfEven(t.number(A, "KDepthCoeff0") * 20000), -32768, 32767));
    // Masked and not clamped to the signed range, because a threshold such as 60000 needs all 16
    // bits.
    putLE16(img, 32, static_cast<int>(t.number(A, "KDepthThreshold")) & 0xFFFF);
    putLE16(img, 34, clampInt(roundHalfEven(t.number(A, "KDepthCoeff1") * 20000), -32768, 32767));
    const int lambda = static_cast<int>(t.number(S, "Lambda"));
    const int dl = static_cast<int>(t.number(S, "DeltaLambda"));
    // The wavelength has ten bits, its upper two sharing byte 39 with the bandwidth: 470 and 10
    // are stored as D6 and 1 + 40 = 29 hex. Reading the word modulo 1024 gives 470 again.
    img[38] = static_cast<std::uint8_t>(lambda % 256);
    img[39] = static_cast<std::uint8_t>(lambda / 256 + 4 * dl);
    for (int g = 1; g <= 5; ++g)
        putDecimal(img, 40 + 2 * (g - 1), t.number(S, "Gain" + std::to_string(g)));
    // The first two offsets have one signed byte each, while gains 3 to 5 get 16 bits; larger
    // values are held at the limits of their field.
    img[50] = static_cast<std::uint8_t>(static_cast<std::int8_t>(clampInt(roundHalfEven(t.number(S, "Offset1")), -128, 127)));
    img[51] = static_cast<std::uint8_t>(static_cast<std::int8_t>(clampInt(roundHalfEven(t.number(S, "Offset2")), -128, 127)));
    for (int g = 3; g <= 5; ++g)
        putLE16(img, 52 + 2 * (g - 3), clampInt(roundHalfEven(t.number(S, "Offset" + std::to_string(g))), -32768, 32767));
    putDecimal(img, 58, t.number(S, "Mu"));
    putDecimal(img, 60, t.number(S, "Sigma1"));
    putDecimal(img, 62, t.number(S, "Sigma2"));
    putDecimal(img, 64, t.number(S, "Sigma3"));
    // Either key name is accepted; ChiBb wins when both are present.
    putDecimal(img, 66, t.number(S, "ChiBb", t.number(S, "Beta2Bb")));
    putLE16(img, 68, clampInt(roundHalfEven(t.number(S, "TempCoeff") * 1000000), -32768, 32767));
    putDecimal(img, 70, t.number(S, "CalTemp"));
    const int klambda = static_cast<int>(t.number(A, "Lambda"));
    const int kdl = static_cast<int>(t.number(A, "DeltaLambda"));
    img[72] = static_cast<std::uint8_t>(klambda % 256);
    img[73] = static_cast<std::uint8_t>(klambda / 256 + 4 * kdl);
    const auto tr0 = static_cast<std::uint32_t>(static_cast<std::int32_t>(t.number(A, "TrNought")));
    const auto trp = static_cast<std::uint32_t>(static_cast<std::int32_t>(t.number(A, "TrPure")));
    // The two 24-bit values are interleaved in an irregular byte order that combinedView must
    // follow. 3000000 is 2DC6C0, so byte 76 holds 2D, byte 79 C6 and byte 78 C0.
    img[74] = static_cast<std::uint8_t>(tr0 >> 8);
    img[75] = static_cast<std::uint8_t>(tr0 >> 16);
    img[77] = static_cast<std::uint8_t>(tr0);
    img[76] = static_cast<std::uint8_t>(trp >> 16);
    img[78] = static_cast<std::uint8_t>(trp);
    img[79] = static_cast<std::uint8_t>(trp >> 8);
    putDecimal(img, 80, t.number(A, "CalTemp"));
    putDecimal(img, 82, t.number(A, "Path"));
    putFloat(img, 84, static_cast<float>(t.number(S, "SigmaExp") / 1000000));
    putFloat(img, 88, static_cast<float>(t.number(A, "Chi1")));
    putFloat(img, 92, static_cast<float>(t.number(A, "Chi2")));
    // Stored a thousandfold: .98 becomes 980, which needs no scaling in the decimal word.
    putDecimal(img, 100, t.number(S, "MuRho") * 1000);
    putDecimal(img, 102, t.number(A, "BetaPure"));
    // Six four-byte floats from offset 104 end exactly at byte 128, the image size that loadFile
    // accepts.
    for (int j = 0; j < 6; ++j)
        putFloat(img, 104 + 4 * j, static_cast<float>(t.number(A, "TempCoeff" + std::to_string(j))));
    return img;
}

InstrumentCalibration::InstrumentCalibration(Model model) : model_(model) {}

// Decodes the packed bytes afresh on each call, so a newly loaded image shows up at once. gain1
// and dark1 repeat the first entries of the gain and dark arrays.
CombinedView InstrumentCalibration::combinedView() const
{
    CombinedView v;
    const Image& img = image_;
    v.depthCal = decodeDecimalWord(getLE16(img, 26));
    v.depthOff = static_cast<std::int16_t>(getLE16(img, 28));
    v.kpath = decodeDecimalWord(getLE16(img, 82));
    v.lambda = getLE16(img, 38) % 1024;
    v.klambda = getLE16(img, 72) % 1024;
    // Restores the sign of a 24-bit number: FFFFFF, or 16777215, becomes -1.
    auto s24 = [](long x) { return x >= 8388608 ? x - 16777216 : x; };
    v.trNought = s24((long(img[75]) << 16) | (long(img[74]) << 8) | img[77]);
    v.trPure = s24((long(img[76]) << 16) | (long(img[79]) << 8) | img[78]);
    v.dark1 = static_cast<std::int8_t>(img[50]);
    v.gain1 = decodeDecimalWord(getLE16(img, 40));
    for (int g = 0; g < 5; ++g)
        v.gain[static_cast<size_t>(g)] = decodeDecimalWord(getLE16(img, 40 + 2 * g));
    v.dark[0] = static_cast<std::int8_t>(img[50]);
    v.dark[1] = static_cast<std::int8_t>(img[51]);
    // Counts gains from 0 where imageFromText counts from 1; both start the 16-bit offsets at byte
    // 52.
    for (int g = 2; g < 5; ++g)
        v.dark[static_cast<size_t>(g)] = static_cast<std::int16_t>(getLE16(img, 52 + 2 * (g - 2)));
    v.mu = decodeDecimalWord(getLE16(img, 58));
    v.tempCoeff = static_cast<std::int16_t>(getLE16(img, 68)) / 1000000.0;
    v.calTemp = decodeDecimalWord(getLE16(img, 70));
    v.serial = serialFromImage(img);
    return v;
}

namespace {

// Written as a complete file because it goes through fromText like a loaded one, and its lines are
// kept as the instrument's own. The serial's placeholder must be replaced before parsing.
const char* kHarrierText =
    "[General]\r\n"
    "DeviceType=Harrier-2\r\n"
    "Serial=@SERIAL@\r\n"
    "Label=Simulated\r\n"
    "Config=1\r\n"
    "MaxDepth=500\r\n"
    "CalTime=1700000000 (11/14/23 22:13:20)\r\n"
    "\r\n"
    "[Depth]\r\n"
    "kp1=0\r\n"
    "kp2=0\r\n"
    "P0=1000\r\n"
    "TP0=20\r\n"
    "kD1=.01\r\n"
    "kD2=0\r\n"
    "\r\n"
    "[Attenuation 1]\r\n"
    "Name=c(470)\r\n"
    "Lambda=470\r\n"
    "DeltaLambda=20\r\n"
    "L=.25\r\n"
    "S0=120\r\n"
    "R0=110\r\n"
    "kT0=1\r\nkT1=0\r\nkT2=0\r\nkT3=0\r\nkT4=0\r\nkT5=0\r\n"
    "P1=100000\r\n"
    "P2=200000\r\n"
    "kTauPX=0\r\n"
    "kTauP0=1\r\nkTauP1=0\r\nkTauP2=0\r\nkTauP3=0\r\nkTauP4=0\r\nkTauP5=0\r\n"
    "Tau0=.95\r\n"
    "TPW=0\r\n"
    "\r\n"
    "[Attenuation 2]\r\n"
    "Name=c(660)\r\n"
    "Lambda=660\r\n"
    "DeltaLambda=20\r\n"
    "L=.25\r\n"
    "S0=130\r\n"
    "R0=115\r\n"
    "kT0=1\r\nkT1=0\r\nkT2=0\r\nkT3=0\r\nkT4=0\r\nkT5=0\r\n"
    "P1=100000\r\n"
    "P2=200000\r\n"
    "kTauPX=0\r\n"
    "kTauP0=1\r\nkTauP1=0\r\nkTauP2=0\r\nkTauP3=0\r\nkTauP4=0\r\nkTauP5=0\r\n"
    "Tau0=.96\r\n"
    "TPW=0\r\n"
    "\r\n"
    "[End]\r\n";

// Passes through imageFromText, so just the keys packed there have an effect; TrAir, Chi0 and
// Chi3, for example, have no place in the image. The three placeholders are filled in by builtIn.
const char* kCombinedText =
    "[General]\r\n"
    "DeviceType=@MODEL@\r\n"
    "Serial=@SERIAL@\r\n"
    "Label=Simulated\r\n"
    "Config=3\r\n"
    "MaxDepth=200\r\n"
    "CalTime=920000000\r\n"
    "DepthCal=.01\r\n"
    "DepthOff=400\r\n"
    "\r\n"
    "[Scattering]\r\n"
    "Lambda=470\r\n"
    "DeltaLambda=10\r\n"
    "Gain1=1\r\nGain2=3.16\r\nGain3=10\r\nGain4=31.6\r\nGain5=100\r\n"
    "Offset1=12\r\nOffset2=14\r\nOffset3=20\r\nOffset4=40\r\nOffset5=90\r\n"
    "Mu=1.5E-07\r\n"
    "Sigma1=1.02\r\nSigma2=0\r\nSigma3=0\r\n"
    "SigmaExp=0\r\n"
    "ChiBb=6.91\r\n"
    "TempCoeff=.001\r\n"
    "CalTemp=20\r\n"
    "MuRho=.98\r\n"
    "\r\n"
    "[Attenuation]\r\n"
    "Lambda=@KLAMBDA@\r\n"
    "DeltaLambda=20\r\n"
    "TrNought=1000\r\nTrPure=3000000\r\nTrAir=3100000\r\n"
    "CalTemp=20\r\n"
    "Path=.25\r\n"
    "Chi0=0\r\nChi1=.5\r\nChi2=.25\r\nChi3=0\r\n"
    "BetaPure=.0001\r\n"
    "TempCoeff0=1\r\nTempCoeff1=0\r\nTempCoeff2=0\r\nTempCoeff3=0\r\nTempCoeff4=0\r\nTempCoeff5=0\r\n"
    "KDepthCoeff0=0\r\nKDepthThreshold=60000\r\nKDepthCoeff1=0\r\n"
    "[End]\r\n";

// Searching resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: it would match at every position and the loop
// would not end.
std::string replaceAll(std::string s, const std::string& what, const std::string& with)
{
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
        s.replace(p, what.size(), with);
    return s;
}

// The length of each list sets how many channels builtIn creates, so it must agree with
// channelCount, which fromText uses for the same model.
std::vector<int> sensorWavelengths(Model m)
{
    switch (m) {
    case Model::Brillon6: return {412, 440, 488, 510, 532, 595, 470, 532};
    case Model::Brillon4: return {440, 532, 650, 700};
    default: return {470, 700, 700};
    }
}

// General settings missing from the text keep what cal already holds. Channels are cleared first,
// so a key missing there becomes 0 and not the built-in value.
void fillSensorFromText(const CalText& t, SensorCal& cal, int channels)
{
    cal.serial = t.text("General", "Serial", cal.serial);
    cal.config = t.text("General", "Config", cal.config);
    cal.label = t.text("General", "Label", cal.label);
    cal.maxDepth = t.number("General", "MaxDepth", cal.maxDepth);
    cal.calTemp = t.number("General", "CalTemp", cal.calTemp);
    cal.depthOff = t.number("General", "DepthOff", cal.depthOff);
    cal.depthCal = t.number("General", "DepthCal", cal.depthCal);
    cal.calTime = static_cast<std::int64_t>(t.number("General", "CalTime", static_cast<double>(cal.calTime)));
    cal.channels.assign(static_cast<size_t>(channels), SensorChannel{});
    for (int c = 0; c < channels; ++c) {
        // Files write "[Channel 1]", the instrument's own listing "[Channel1]".
        std::string sec = "Channel " + std::to_string(c + 1);
        // Switches to the unspaced heading when that one has a Name and the spaced one has none; a
        // text with both keeps the spaced form.
        if (!t.find(sec, "Name") && t.find("Channel" + std::to_string(c + 1), "Name"))
            sec = "Channel" + std::to_string(c + 1);
        SensorChannel& ch = cal.channels[static_cast<size_t>(c)];
        ch.name = t.text(sec, "Name");
        ch.lambda = static_cast<int>(t.number(sec, "Lambda", -1));
        // With no Lambda key the default of -1 leads here: "bb440" gives 440, and a name without
        // digits gives 0.
        if (ch.lambda < 0) {  // the wavelength is the first number of the name
            const size_t d = ch.name.find_first_of("0123456789");
            ch.lambda = d == std::string::npos ? 0 : static_cast<int>(leadingNumber(ch.name.substr(d)).value_or(0));
        }
        ch.deltaLambda = static_cast<int>(t.number(sec, "DeltaLambda"));
        for (int g = 0; g < 5; ++g) {
            const std::string n = std::to_string(g + 1);
            ch.gain[g] = t.number(sec, "Gain" + n);
            ch.dark[g] = static_cast<int>(roundHalfEven(t.number(sec, "Offset" + n)));
            ch.nom[g] = static_cast<int>(roundHalfEven(t.number(sec, "NomOffset" + n)));
            ch.fl[g] = static_cast<int>(roundHalfEven(t.number(sec, "FlOffset" + n)));
        }
        ch.mu = t.number(sec, "Mu");
        ch.sigma = {t.number(sec, "Sigma1"), t.number(sec, "Sigma2"), t.number(sec, "Sigma3")};
        ch.rnom = t.number(sec, "RNominal");
        // Without a separate key the fraction of ROutOff and Bb2c already carries the value.
        const double roo = t.number(sec, "ROutOff"), bb2c = t.number(sec, "Bb2c");
        // One number carries two values: the whole part belongs to ROutOff and the fraction to
        // SigmaExp. ROutOff 30000.25 with SigmaExp .5 becomes 30000.5.
        ch.roo = t.find(sec, "SigmaExp") ? std::trunc(roo) + std::fabs(t.number(sec, "SigmaExp")) : roo;
        ch.kbb = t.number(sec, "Beta2Bb", t.number(sec, "ChiBb"));
        // Packed the same way, with MuRho divided by ten to fit behind the point: Bb2c 3.098 with
        // MuRho .95 becomes 3.095.
        ch.kc = t.find(sec, "MuRho") ? std::trunc(bb2c) + t.number(sec, "MuRho") / 10 : bb2c;
        ch.kt = t.number(sec, "TempCoeff");
    }
    // The six-channel sensor's factory links between channels that share a wavelength.
    if (channels == 8) {
        auto& ch = cal.channels;
        if (ch[1].lambda == ch[7].lambda) {
            ch[1].chEx = 1, ch[3].chEx = 3, ch[1].chRep = 8, ch[7].chEx = 2;
            if (ch[3].lambda == ch[6].lambda)
                ch[3].chRep = 7, ch[6].chEx = 4;
        } else if (ch[1].lambda == ch[6].lambda) {
            ch[1].chEx = 1, ch[1].chRep = 7, ch[6].chEx = 2;
        }
    }
}

}  // namespace

// Sensors are filled in directly, the combined instruments and the Harrier from the texts above.
// The sensor branch must not go through fromText, which calls back here for its defaults; the two
// would recurse without end.
InstrumentCalibration InstrumentCalibration::builtIn(Model model, const std::string& serial)
{
    InstrumentCalibration cal(model);
    switch (familyOf(model)) {
    case Family::Brillon: {
        SensorCal& s = cal.sensor_;
        s.serial = serial;
        s.config = "T0";
        s.label = "Simulated";
        s.maxDepth = 300;
        s.calTemp = 20;
        s.depthOff = 1;
        s.depthCal = 0.01;
        s.calTime = 1700000000;
        const auto wl = sensorWavelengths(model);
        for (size_t c = 0; c < wl.size(); ++c) {
            SensorChannel ch;
            ch.lambda = wl[c];
            // The last two channels of an eight-channel sensor and the third of a Brillon-2 are
            // named as fluorescence, the others as backscatter.
            ch.name = (c >= 6 || (model == Model::Brillon2 && c == 2)) ? "fl" + std::to_string(wl[c])
                                                                        : "bb" + std::to_string(wl[c]);
            ch.deltaLambda = 10;
            // About 2e-7 1/(m sr) a count at the lowest gain: clean to turbid sea water reads
            // some thousands of counts.
            ch.mu = 2.5e-4 + 1e-5 * static_cast<double>(c);
            ch.rnom = 1200;
            // Already in the packed form fillSensorFromText produces: .25 is the second value
            // here, and the .098 in kc stands for .98.
            ch.roo = 30000.25;
            ch.kbb = 6.91;
            ch.kc = 3.098;
            ch.sigma = {1.02, 0, 0};
            ch.kt = 0.001;
            ch.gain = {1, 3.16, 10, 31.6, 100};
            for (int g = 0; g < 5; ++g) {
                // Dark offsets differ by channel and by gain, so a mix-up of either shows in the
                // readings: the first channel has 40 at gain 1, the third 62 at gain 5.
                ch.dark[g] = 40 + 5 * g + static_cast<int>(c);
                ch.nom[g] = 45 + 5 * g;
                ch.fl[g] = model == Model::Brillon6 ? 2 * g : 0;
            }
            s.channels.push_back(ch);
        }
        break;
    }
    case Family::Raptor: {
        std::string text = replaceAll(kCombinedText, "@MODEL@", modelName(model));
        text = replaceAll(text, "@SERIAL@", serial);
        text = replaceAll(text, "@KLAMBDA@", model == Model::Merlin ? "660" : "532");
        cal.image_ = imageFromText(CalText::parse(text), model, serial);
        break;
    }
    case Family::Harrier: {
        cal = fromText(model, replaceAll(kHarrierText, "@SERIAL@", serial), serial);
        break;
    }
    }
    return cal;
}

// Sensors start from the built-in calibration, so a text without a serial keeps the caller's. The
// combined instruments prefer the caller's serial if it is well formed. The Harrier takes what the
// text says and ignores the argument.
InstrumentCalibration InstrumentCalibration::fromText(Model model, std::string_view text, const std::string& serial)
{
    InstrumentCalibration cal(model);
    const CalText t = CalText::parse(text);
    switch (familyOf(model)) {
    case Family::Brillon:
        cal.sensor_ = builtIn(model, serial).sensor_;
        fillSensorFromText(t, cal.sensor_, channelCount(model));
        break;
    case Family::Raptor:
        cal.image_ = imageFromText(t, model, serial);
        break;
    case Family::Harrier: {
        HarrierCal& h = cal.harrier_;
        for (const auto& l : t.lines)
            if (!startsWithNoCase(l, "[Comment"))
                h.lines.push_back(l);
        // The kept listing must close with "[End]", so one is added if the last line lacks it.
        // Testing for an empty list first keeps back() valid.
        if (h.lines.empty() || h.lines.back().find("[End]") == std::string::npos)
            h.lines.push_back("[End]");
        h.kp1 = t.number("Depth", "kp1");
        h.kp2 = t.number("Depth", "kp2");
        h.p0 = t.number("Depth", "P0");
        h.tp0 = t.number("Depth", "TP0");
        h.kd1 = t.number("Depth", "kD1");
        h.kd2 = t.number("Depth", "kD2");
        for (int c = 0; c < 2; ++c) {
            const std::string sec = "Attenuation " + std::to_string(c + 1);
            h.s0[c] = t.number(sec, "S0");
            h.r0[c] = t.number(sec, "R0");
            h.tau0[c] = t.number(sec, "Tau0");
            h.pathLength[c] = t.number(sec, "L");
            h.lambda[c] = t.number(sec, "Lambda");
        }
        break;
    }
    }
    return cal;
}

// On failure out is left untouched, and a message is written if error is not null. The caller's
// serial matters for texts alone; a binary image brings its own.
bool InstrumentCalibration::loadFile(const std::string& path, Model model, const std::string& serial,
                                     InstrumentCalibration& out, std::string* error)
{
    // Binary mode keeps line-end translation from altering the bytes or the size, and the size is
    // what identifies an image.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error)
            *error = "cannot open calibration file " + path;
        return false;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Exactly 128 bytes for a combined instrument means a raw image, copied as it is. For the
    // other families a file of that size is still treated as text.
    if (data.size() == 128 && familyOf(model) == Family::Raptor) {
        out = InstrumentCalibration(model);
        std::memcpy(out.image_.data(), data.data(), 128);
        return true;
    }
    // A text needs at least one bracket to count as a calibration, which turns away files with no
    // section headings before anything is parsed.
    if (data.find('[') == std::string::npos) {
        if (error)
            *error = "not a calibration file: " + path;
        return false;
    }
    out = fromText(model, data, serial);
    return true;
}

}  // namespace qmsim

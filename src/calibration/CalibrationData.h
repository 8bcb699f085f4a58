#pragma once

// The calibration of one instrument: instrument-level values, thirteen scattering-channel
// records and thirteen attenuation-channel records, with the values derived from them.
// Every window record, the raw-file converters and the calibration workbench own one.
//
// Naming convention
// -----------------
// - Instrument-level values that have no side effects are public data members with the
//   calibration's own names (`DeviceType`, `SerialNum`, `Changed`, `CalTime`, ...).
// - Channel values are get/set pairs: the getter carries the value's name
//   (`lambda(ch)`, `gain(ch, g)`, `KkT(ch, i)`), the setter is `set` + the name with its
//   first letter in capitals (`setLambda(ch, v)`, `setGain(ch, g, v)`, `setKkT(ch, i, v)`,
//   `setBb2c(ch, v)`). The value is always the last argument of a setter.
// - Channel indexes are 0-based, 0 to 12. Links from one channel to another (`ChEx`,
//   `ChRep`, `IsExcitationForChannel`, `IsReceiverForVirtualChannel`) are 1-based with
//   0 meaning none.
// - Every accessor checks each index before it touches anything. An index outside the
//   value's range throws CalibrationIndexError and leaves the object unchanged; the one
//   exception is the second index of setSigma, which is reported in the error window
//   instead ("Sigma array out of bounds.") and also stores nothing.
//
// The object does no file access and shows no window of its own. Loading a file by name
// (setSourceFile) goes through the loader that the calibration-file module installs with
// setCalibrationFileAccess; the file reader and writer work on the object through its
// accessors and the raw file-name members setSourceFileName / setSavedFileName.

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace qm {

// Categories of calibration values, a bit set used by `Changed`, `Compare` and `Merge`.
namespace CalCategory {
inline constexpr int32_t Mu = 0x1;
inline constexpr int32_t Offset = 0x2;
inline constexpr int32_t Gain = 0x4;
inline constexpr int32_t Identification = 0x8;
inline constexpr int32_t Depth = 0x10;
inline constexpr int32_t PolynomialSigma = 0x20;
inline constexpr int32_t ExponentialSigma = 0x40;
inline constexpr int32_t Configuration = 0x80;
inline constexpr int32_t TemperatureCoefficient = 0x100;
inline constexpr int32_t AttenuationParams = 0x200;
inline constexpr int32_t Reference = 0x400;
inline constexpr int32_t Comment = 0x800;
inline constexpr int32_t FluorescenceMu = 0x1000;
inline constexpr int32_t All = -1;
} // namespace CalCategory

// An accessor was given an index outside its value's range (or a stored channel link
// pointed outside the thirteen channels). Nothing was stored by the failing step.
class CalibrationIndexError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Runs one step that applies outside text (a line of a calibration file, an instrument's reply)
// to a calibration; a step that fails (an index the calibration refuses) is skipped and the rest
// goes on, so that one garbled line never stops the others.
template <class F>
void SkipFailedStep(F&& step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

class CalibrationDataClass;

// A set of channels, bit c standing for channel c (0-12).
using ChannelSet = uint32_t;
inline constexpr ChannelSet kEveryChannel = (ChannelSet{1} << 13) - 1;
inline constexpr bool HasChannel(ChannelSet set, int chan)
{
    return chan >= 0 && chan < 13 && (set & (ChannelSet{1} << chan)) != 0;
}
inline constexpr ChannelSet ChannelBit(int chan) { return chan >= 0 && chan < 13 ? ChannelSet{1} << chan : 0; }

// The channels whose values a merge takes, value by value. A channel outside a set keeps its
// own value exactly, except that a channel whose gains pass to it from a partner (the gain
// setter's rule) follows that partner's merged gains; the default takes every channel.
struct MergeChannels {
    ChannelSet mu = kEveryChannel;       // Mu and MuRho (mu and fluorescence mu)
    ChannelSet sigma = kEveryChannel;    // SigmaExp and the Sigma coefficients (both sigmas)
    ChannelSet offset = kEveryChannel;   // DarkOffset and NomOffset
    ChannelSet flOffset = kEveryChannel; // FlOffset
    ChannelSet gain = kEveryChannel;
    static constexpr MergeChannels none() { return {0, 0, 0, 0, 0}; }
};

// How the object reaches files. The calibration-file module installs these at start-up;
// until then no file can be loaded and no saved file is taken to exist.
struct CalibrationFileAccess {
    // Reads the named calibration file into the object (the reader clears it first) and
    // completes it; false when the file could not be read (the reader reports why).
    std::function<bool(CalibrationDataClass& cal, const QString& path)> loadFromFile;
    // Whether a file of that name exists.
    std::function<bool(const QString& path)> fileExists;
};
void setCalibrationFileAccess(CalibrationFileAccess access);
const CalibrationFileAccess& calibrationFileAccess();

class CalibrationDataClass {
public:
    static constexpr int kChannels = 13;          // scattering and attenuation records each
    static constexpr int kSigmaChannels = 8;      // channels whose a / bbTilde follow the wavelength
    static constexpr int kLinkedChannels = 12;    // channels taking part in links, Mu gains, merges

    // The text `SourceFile` holds after a merge.
    static const QString kMultipleSources;        // "[multiple sources]"
    // The message of setSigma with a coefficient index outside 0-2.
    static const QString kSigmaOutOfBounds;       // "Sigma array out of bounds."

    CalibrationDataClass();                       // runs Clear

    // ---- Instrument-level values (no side effects) --------------------------------------
    // Date-time values are QDateTime in UTC, like every date of the program; a null
    // QDateTime stands for "not set" (the value 0 of the stored calibration).
    QDateTime ModificationTime;     // when the calibration was last modified
    int32_t Changed = 0;            // categories changed and not yet saved; -1 marks everything
    QString Comment;
    bool Editing = false;           // kept for the object's users; Clear leaves it
    int32_t DeviceType = 7;         // InstrumentType code, 7 unknown
    float bCalTemp = 0.0f;          // calibration temperature of the scattering channels
    QDateTime CalTime;              // calibration date; null means not set
    float MaxDepth = 0.0f;
    QString Label;
    QString SerialNum;
    QString ConfigNum;
    float DepthCal = 0.0f;          // depth scale factor
    float DepthOff = 0.0f;          // depth offset
    // Depth-sensor coefficients of the Harrier-2; Clear leaves them.
    float kp1 = 0.0f, kp2 = 0.0f, P0 = 0.0f;
    int32_t TP0 = 0;
    float kD1 = 0.0f, kD2 = 0.0f;

    // ---- File names ---------------------------------------------------------------------
    // The file the calibration was last loaded from or saved to ("" when none).
    QString SourceFile() const;
    // Loads the file through the installed loader. On success the name becomes the source
    // file and the program's last calibration file; on failure the source file is kept.
    // Returns whether the file was loaded.
    bool setSourceFile(const QString& path);
    // The file last written when it still exists, else SourceFile().
    QString SavedFile() const;
    // Raw stores for the file reader and writer: no loading, no checks.
    void setSourceFileName(const QString& path);
    void setSavedFileName(const QString& path);
    QString savedFileName() const;                // the stored name, whether or not it exists

    // ---- Whole-object operations --------------------------------------------------------
    // Back to an empty calibration of unknown type (DeviceType 7, gains 1 to 10000, no links,
    // no source file). Keeps Editing, the saved file name and the Harrier-2 depth-sensor values.
    void Clear();
    // This object becomes a copy of src: instrument-level values (not ModificationTime,
    // Changed, Editing or the depth-sensor values), file names, the channels of src's type
    // as they are, the optical gains once more through setGain, and the attenuation records
    // of the type's family through their setters.
    void Copy(const CalibrationDataClass& src);
    // The categories among `parts` in which this object and s differ.
    int32_t Compare(const CalibrationDataClass& s, int32_t parts) const;
    // Takes the categories in `parts` from merger; SourceFile becomes "[multiple sources]".
    // Gains the merge changes (measured gains, or gains rescaled to a new Mu gain) pass on to
    // the partner channels as setGain passes them, each partner taking its channel's value
    // exactly.
    void Merge(const CalibrationDataClass& merger, int32_t parts);
    // The same, taking each channel value only for the channels of its set in `channels`;
    // bCalTemp comes with the mu only when that set is not empty.
    void Merge(const CalibrationDataClass& merger, int32_t parts, const MergeChannels& channels);
    // The words of the categories set in `Changed`, joined by ", ".
    QString ChangedDescription() const;

    // ---- Derived values -----------------------------------------------------------------
    void CheckAndUpdateAll();       // UpdateMuGains, sigma lookups per wavelength, UpdateSigmas
    void UpdateMuGains();
    void UpdateSigmas();
    bool HasOffsets() const;
    // The single sigma factor of older calibration files, pure water always included.
    double OldSigmaK1(int chan) const;
    // The number of optical channels of the instrument type.
    int bChannels() const;

    // ---- Scattering channels: links -----------------------------------------------------
    int ChEx(int chan) const;
    void setChEx(int chan, int v);
    int ChRep(int chan) const;
    void setChRep(int chan, int v);
    int IsExcitationForChannel(int chan) const;
    bool IsSharedReceiver(int chan) const;
    bool IsVirtualChannel(int chan) const;
    int IsReceiverForVirtualChannel(int chan) const;

    // ---- Scattering channels: values ----------------------------------------------------
    QString name(int i) const;
    void setName(int i, const QString& text);     // also sets lambda from the first number
    double gain(int chan, int g) const;           // g 1-5
    void setGain(int chan, int g, double v);      // rounded to 6 places, passed to partners
    double Mu(int chan, int calGain = 0) const;   // calGain is ignored
    void setMu(int chan, int calGain, double v);  // may rescale the gains to calGain 1 or 2
    int MuGain(int chan) const;
    double MuRho(int chan) const;
    void setMuRho(int chan, double v);
    double Sigma(int chan, int i) const;          // i 0-2
    void setSigma(int chan, int i, double v);
    double SigmaExp(int chan) const;
    void setSigmaExp(int chan, double v);         // also sets UseSigmaExp
    bool UseSigmaExp(int chan) const;
    double ROutOff(int chan) const;
    void setROutOff(int chan, double v);          // a fraction carries SigmaExp
    double RNominal(int chan) const;
    void setRNominal(int chan, double v);         // a new value marks everything changed
    double beta2bb(int chan) const;
    void setBeta2bb(int chan, double v);
    double bb2c(int chan) const;
    void setBb2c(int chan, double v);             // a fraction carries MuRho
    double bTempCoeff(int chan) const;
    void setBTempCoeff(int chan, double v);
    int lambda(int chan) const;
    void setLambda(int chan, int v);              // refreshes a and bbTilde
    int bDeltaLambda(int chan) const;
    void setBDeltaLambda(int chan, int v);
    int DarkOffset(int chan, int g) const;        // g 0-5
    void setDarkOffset(int chan, int g, int v);
    int NomOffset(int chan, int g) const;
    void setNomOffset(int chan, int g, int v);
    int FlOffset(int chan, int g) const;
    void setFlOffset(int chan, int g, int v);
    double a(int chan) const;
    double bbTilde(int chan) const;

    // ---- Attenuation channels -----------------------------------------------------------
    int KLambda(int channel) const;
    void setKLambda(int channel, int v);
    int KDeltaLambda(int channel) const;
    void setKDeltaLambda(int channel, int v);
    float KPath(int chan) const;
    void setKPath(int chan, float v);
    int32_t TrNought(int chan) const;
    void setTrNought(int chan, int32_t v);
    int32_t TrPure(int chan) const;
    void setTrPure(int chan, int32_t v);
    int32_t TrAir(int chan) const;
    void setTrAir(int chan, int32_t v);
    float KChi(int i, int j) const;               // j 0-4
    void setKChi(int i, int j, float v);
    float KCalTemp(int chan) const;
    void setKCalTemp(int chan, float v);          // does not refresh KTempNormCoeff
    float KTempCoeff(int chan, int i) const;      // i 0-6
    void setKTempCoeff(int chan, int i, float v); // refreshes KTempNormCoeff of every record
    double KTempNormCoeff(int chan) const;
    int32_t KDepthThresh(int chan, int i) const;  // i 0-10
    void setKDepthThresh(int chan, int i, int32_t v);
    float KDepthCoeff(int chan, int i) const;     // i 0-6
    void setKDepthCoeff(int chan, int i, float v);
    float aPure(int chan) const;
    void setAPure(int chan, float v);
    float betaPure(int chan) const;
    void setBetaPure(int chan, float v);
    float KL(int chan) const;
    void setKL(int chan, float v);
    int32_t KS0(int chan) const;
    void setKS0(int chan, int32_t v);
    int32_t KR0(int chan) const;
    void setKR0(int chan, int32_t v);
    double KkT(int chan, int index) const;        // index 0-5; normalised at KTPW
    void setKkT(int chan, int index, double v);   // stores the raw coefficient
    int KkTUbound() const { return 5; }
    float KP(int chan, int index) const;          // index 1-2
    void setKP(int chan, int index, float v);
    float KkTauPX(int chan) const;
    void setKkTauPX(int chan, float v);
    double KkTauP(int chan, int index) const;     // index 0-5; normalised at KP(2)
    void setKkTauP(int chan, int index, double v);// stores the raw coefficient
    int KkTauPUbound() const { return 5; }
    double KTau0(int chan) const;
    void setKTau0(int chan, double v);
    float KTPW(int chan) const;
    void setKTPW(int chan, float v);

private:
    // The defaults are those of a cleared calibration.
    struct ScatteringChannel {
        QString name;
        std::array<double, 6> gain{0.0, 1.0, 10.0, 100.0, 1000.0, 10000.0}; // index 0 unused
        double Mu = 0.0;
        int MuGain = 1;
        double MuRho = 0.0;
        std::array<double, 3> Sigma{1.0, 0.0, 0.0};
        double SigmaExp = 0.0;
        bool UseSigmaExp = false;
        double ROutOff = 0.0;
        double RNominal = 1.0;
        double beta2bb = 0.0;
        double bb2c = 0.0;
        double bTempCoeff = 0.0;
        int lambda = 0;
        int bDeltaLambda = 0;
        std::array<int, 6> DarkOffset{};
        std::array<int, 6> NomOffset{};
        std::array<int, 6> FlOffset{};
        double a = 0.0;
        double bbTilde = 0.015;
        int ChEx = 0;
        int ChRep = 0;
        int IsExcitationForChannel = 0;
        bool IsSharedReceiver = false;
        bool IsVirtualChannel = false;
    };
    struct AttenuationChannel {
        int KLambda = 0;
        int KDeltaLambda = 0;
        float KPath = 0.0f;
        int32_t TrNought = 0;
        int32_t TrPure = 0;
        int32_t TrAir = 0;
        std::array<float, 5> KChi{};
        float KCalTemp = 0.0f;
        std::array<float, 7> KTempCoeff{};
        double KTempNormCoeff = 0.0;
        std::array<int32_t, 11> KDepthThresh{};
        std::array<float, 7> KDepthCoeff{};
        float aPure = 0.0f;
        float betaPure = 0.0f;
        float KL = 0.0f;
        int32_t KS0 = 0;
        int32_t KR0 = 0;
        std::array<double, 6> KkT{};
        double KkTDivisor = 0.0;
        std::array<double, 3> KP{};               // index 0 unused; 1-2 P1 and P2
        float KkTauPX = 0.0f;
        std::array<double, 6> KkTauP{};
        double KkTauPDivisor = 0.0;
        double KTau0 = 0.0;
        float KTPW = 0.0f;
    };

    // to becomes from, all but the offsets at gain index 0.
    static void ReplaceChannel(ScatteringChannel& to, const ScatteringChannel& from);
    ScatteringChannel& sc(int chan, const char* what);
    const ScatteringChannel& sc(int chan, const char* what) const;
    AttenuationChannel& ac(int chan, const char* what);
    const AttenuationChannel& ac(int chan, const char* what) const;

    void setGainLinked(int chan, int g, double v, std::array<bool, kChannels>& visited);
    // The channel a gain set on chan is passed on to, -1 when none.
    int gainPartner(int chan) const;
    void passGainOn(int chan, int g, double v, std::array<bool, kChannels>& visited);
    // Gives chan's partner (and its partner in turn) chan's stored gain g exactly as it is.
    void copyGainOn(int chan, int g, std::array<bool, kChannels>& visited);
    // After a merge that wrote the gains of the channels in `written` directly: each partner of
    // such a channel, and each such partner, takes its channel's gains exactly.
    void passGainsOnAfterMerge(ChannelSet written);
    void UpdateChannelLinks();
    void UpdateKTempNormCoeffs();
    void UpdateKkTNorm(int chan);
    void UpdateKkTauPNorm(int chan);
    void UpdateSigmasFromParams();

    QString m_sourceFile;
    QString m_savedFile;
    std::array<ScatteringChannel, kChannels> m_sc{};
    std::array<AttenuationChannel, kChannels> m_ac{};
};

} // namespace qm

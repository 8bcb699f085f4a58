#pragma once
// The sigma-correction parameters as the operator edits them: the texts of the dialog's boxes,
// their checks, the example absorption and what OK stores. Two forms share it: the current one
// (tabs Brillon, Osprey, Merlin, an example that follows every edit) and the older one used
// while "includePurewater" is set (pure-water absorption, tabs Brillon Sigma and Osprey Sigma,
// an example computed on "Calculate" with pure water included). The widgets only show these
// texts and pass the operator's edits in.
#include "calibration/ProcessingParams.h"
#include "foundation/InstrumentTypes.h"

#include <QString>

#include <array>

namespace qm {

class ReprocessingWindows;

enum class SigmaBox { None = -1, Ad400, AStar, BTilde, C, GammaY, GammaD, P, Aw, Wavelength, Count };

// The outcome of a check: the message shown and the box that gets the focus when it failed.
struct SigmaCheck {
    bool ok = true;
    SigmaBox box = SigmaBox::None;
    QString message;
};

class SigmaParamsModel {
public:
    explicit SigmaParamsModel(bool older);

    bool older() const { return older_; }
    // The boxes from the record; the starting tab from the type of the active window's
    // calibration (Brillon 0, Osprey 1, Merlin 2 in the current form; the older form has no
    // Merlin tab and starts on 0 for it).
    void load(const SigmaParamsType& params, InstrumentType activeType);

    QString text(SigmaBox box) const { return texts_[static_cast<size_t>(box)]; }
    void setText(SigmaBox box, const QString& text) { texts_[static_cast<size_t>(box)] = text; }
    // "Use same method as Brillon" (true) or "Kbb = pc" (false); p is only editable with the latter.
    bool useBrillonMethod() const { return cUseBR_; }
    void setUseBrillonMethod(bool on) { cUseBR_ = on; }
    int startingTab() const { return startingTab_; }

    // The tag the messages name a box by.
    static QString tag(SigmaBox box);
    // Whether "Restore Defaults" is offered on a tab (not on the Merlin tab).
    bool defaultsOffered(int tab) const;
    // Puts the defaults of one tab into its boxes; nothing is stored.
    void restoreDefaults(int tab);

    // One box's check: a file name (when allowed) passes whatever its contents; else the text
    // must be a number in the operator's number format between lower and upper (inclusive).
    SigmaCheck enforceLimits(SigmaBox box, bool fileOK, double lower, double upper) const;
    // Every box, in order; the first failure is returned. Besides the ranges, a box whose text
    // is no number at all is refused rather than stored as 0.
    SigmaCheck validate() const;
    // The record the boxes stand for, built on base (what the boxes do not hold is kept).
    SigmaParamsType readParams(const SigmaParamsType& base) const;

    // The current form's example: a at the wavelength box's wavelength, " 0.000", or "-----"
    // for a wavelength that is no number or outside (350, 1000] nm, or when a spectrum file
    // has no value there (never a message).
    QString example() const;
    // The older form's "Calculate": the boxes are checked first (a failure is returned and the
    // result left alone); then a with pure water at the wavelength, " 0.0000", or "-----" for a
    // wavelength that is no number or outside 1..10000 nm.
    SigmaCheck calculate(QString& result) const;

    // OK: the boxes are checked; when they pass, SigmaParams is replaced, written to the
    // settings at once, every window's calibration recomputes its sigma values and every window
    // is reprocessed. A failure changes nothing.
    SigmaCheck accept(ReprocessingWindows& windows);

private:
    bool older_;
    std::array<QString, static_cast<size_t>(SigmaBox::Count)> texts_{};
    bool cUseBR_ = false;
    int startingTab_ = 0;
};

// The number the operator typed (the regional format, blanks around allowed); nothing when the
// text is no number.
bool ReadTypedNumber(const QString& text, double& value);

} // namespace qm

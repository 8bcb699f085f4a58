#pragma once
// The backscattering parameters as the operator edits them: how beta becomes bb (chi, one value
// or each channel's from the calibration), the pure-water model removed from beta and added
// back as bb, and whether beta also goes into processed files. The dialog only shows these
// texts and choices and passes the operator's edits in.
#include "calibration/ProcessingParams.h"

#include <QString>

#include <array>

namespace qm {

class ReprocessingWindows;

// The pure-water choices, in the order of the dialog's option buttons.
enum class PureWaterChoice { OrvikRecommended = 0, MorelSalt = 1, MorelFresh = 2, Custom = 3, None = 4 };

enum class BbBox { None = -1, Beta0, Bb0, Lambda0, Gamma, Chi, Count };

struct BbCheck {
    bool ok = true;
    BbBox box = BbBox::None;
    QString message;
};

// x rounded to 4 significant digits with two decimals and a signed exponent ("8.34E-05").
QString ScientificText(double x);

class BbParamsModel {
public:
    // The boxes and choices from the record, in the dialog's loading order (a Morel or "None"
    // choice writes its own beta0 and bb0; "Morel Fresh Water" when no model is set).
    void load(const BbPrefsType& prefs);

    QString text(BbBox box) const { return texts_[static_cast<size_t>(box)]; }
    void setText(BbBox box, const QString& text) { texts_[static_cast<size_t>(box)] = text; }
    static QString tag(BbBox box);

    PureWaterChoice choice() const { return choice_; }
    // Selecting a choice: Morel salt or fresh (and the recommended one) compute beta0 and bb0 at
    // 525 nm and set lambda0 525 and gamma 4.32; "None" writes 0 to beta0 and bb0; "Custom"
    // keeps the texts.
    void choose(PureWaterChoice choice);
    // The pure-water boxes can be edited only with "Custom".
    bool pureWaterBoxesEnabled() const { return choice_ == PureWaterChoice::Custom; }

    bool useCalFileChi = false;
    bool includeBeta = false;

    // Each box must hold a number; the first that does not is returned.
    BbCheck validate() const;
    // The record the dialog stands for (the boxes must have passed validate).
    BbPrefsType readPrefs() const;
    // OK: the boxes are checked; when they pass, BbPrefs is replaced, written to the settings and
    // every open window reprocessed. A failure changes nothing.
    BbCheck accept(ReprocessingWindows& windows);

private:
    std::array<QString, static_cast<size_t>(BbBox::Count)> texts_{};
    PureWaterChoice choice_ = PureWaterChoice::Custom;
};

} // namespace qm

#pragma once

// The common preferences: loaded once at start-up into program-wide values,
// written back at exit. The processing records they fill (SigmaParams,
// BbPrefs, VizorPrefs) live in calibration/ProcessingParams.h.

#include "calibration/ProcessingParams.h"
#include "foundation/CommonSettings.h"
#include "foundation/Version.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace qm {

// The shown texts of the preference loader. The missing-files notice begins with
// kSigmaFilesMissing and goes on with the name of each file that was not found.
extern const QString kFirstRunNotice;
extern const QString kSigmaFilesMissing;

// Reads every common preference with its default. Shows the first-run notice
// for a user without preferences, and the missing-files notice followed by the
// sigma-parameter dialog when a spectrum file of the sigma settings is missing.
void LoadPreferences();

// What SavePreferences needs to know of the data windows at exit.
struct WindowPlacement {
    bool inUse = false;   // the slot's data window is loaded
    bool normal = false;  // neither minimised nor maximised
    float top = 0.0f, left = 0.0f, height = 0.0f, width = 0.0f; // twips
};
struct ActiveWindowOptions {
    bool sigmaOption = false; // first sigma display option selected
    bool vsTime = false;      // the window plots against time
};
struct WindowsForSave {
    std::array<WindowPlacement, 6> slots{};
    // The active data window's display options; none when no window is left,
    // in which case the stored graph defaults stay as they are.
    std::optional<ActiveWindowOptions> active;
};

// Writes the window positions, graph defaults, folders, visibility and sigma
// settings. The backscattering options are written by SaveBbPrefs only.
void SavePreferences(const WindowsForSave& windows);

// Writes the sigma parameters (section "Sigma"), as at exit; the sigma dialogs' OK writes them
// at once.
void SaveSigmaPrefs(const SigmaParamsType& params);

// Writes the backscattering and pure-water options (section "bbPrefs").
void SaveBbPrefs(const BbPrefsType& prefs);

} // namespace qm

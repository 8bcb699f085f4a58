#pragma once
// The program version: written into calibration and data files, stored in the settings and
// used as the key of the once-per-version release-notes question.
namespace qm {

inline constexpr const char* kProgramVersion = QM_VERSION;

} // namespace qm

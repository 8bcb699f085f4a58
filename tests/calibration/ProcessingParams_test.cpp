/*
 * Checks how a setting that is either a number or a spectrum file tells the two apart, and what
 * the default and empty records hold. A huge marker number in Value selects the file, while
 * FileName just says which one. The defaults are compared with literal numbers, so a changed
 * default fails here.
 */
#include "calibration/ProcessingParams.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(ValueOrFile, TheMarkerValueNotTheNameSelectsTheFile)
{
    ValueOrFile v;
    EXPECT_FALSE(v.usesFile());
    v.FileName = QStringLiteral("/spectra/b.csv");
    EXPECT_FALSE(v.usesFile()) << "a name alone does not make a file value";
    v.Value = 1E+308;
    EXPECT_TRUE(v.usesFile());
    v.FileName.clear();
    EXPECT_TRUE(v.usesFile());
    // The limit lies above 9.9E+307 and no higher than 1E+308, far from ordinary coefficients.
    v.Value = 9.9E+307;
    EXPECT_FALSE(v.usesFile());
}

TEST(ProcessingDefaults, SigmaParameters)
{
    const SigmaParamsType s = DefaultSigmaParams(QStringLiteral("/opt/quillmark/aStar.csv"));
    EXPECT_EQ(0.0, s.aw.Value);
    EXPECT_TRUE(s.aw.FileName.isEmpty());
    EXPECT_EQ(QStringLiteral("/opt/quillmark/aStar.csv"), s.aStar.FileName);
    // Name and marker have to be set together: with the name alone, aStar would count as a number.
    EXPECT_EQ(1E+308, s.aStar.Value);
    EXPECT_TRUE(s.bTilde.FileName.isEmpty());
    EXPECT_DOUBLE_EQ(0.015, s.bTilde.Value);
    EXPECT_DOUBLE_EQ(0.014, s.gammay);
    EXPECT_DOUBLE_EQ(0.011, s.gammad);
    EXPECT_DOUBLE_EQ(0.1, s.C);
    EXPECT_DOUBLE_EQ(0.01, s.ad400);
    EXPECT_DOUBLE_EQ(0.6, s.p);
    EXPECT_FALSE(s.cUseBR);
    EXPECT_FALSE(s.includePurewater);
}

TEST(ProcessingDefaults, VisibilityParameters)
{
    const VizorPrefsType v = DefaultVizorPrefs();
    EXPECT_FLOAT_EQ(0.02f, v.CThreshold);
    EXPECT_FLOAT_EQ(0.2f, v.InherentC);
    EXPECT_FALSE(v.Vertical);
    EXPECT_FLOAT_EQ(2.7f, v.X);
}

TEST(ProcessingDefaults, RecordsStartEmptyBeforeAnythingIsLoaded)
{
    // What a field keeps when loading never sets it.
    const SigmaParamsType s{};
    EXPECT_EQ(0.0, s.aStar.Value);
    EXPECT_EQ(0.0, s.C);
    const BbPrefsType b{};
    EXPECT_EQ(0.0f, b.chi);
    EXPECT_FALSE(b.MorelFresh);
    EXPECT_FALSE(b.IncludeBetaInDatFiles);
    const VizorPrefsType v{};
    EXPECT_EQ(0.0f, v.X);
}

} // namespace
} // namespace qm

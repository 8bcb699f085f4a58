// The processing dialogs as the program installs them: a missing spectrum file at start-up
// shows its message, then the sigma dialog (the older one while pure water is included), and
// what its OK stores is in the settings at once, as the backscattering OK's is, so that a
// program killed afterwards keeps them.
#include "TempSettings.h"
#include "app/Preferences.h"
#include "app/gui/WindowStartup.h"
#include "calibration/ProcessingParams.h"
#include "foundation/Settings.h"
#include "foundation/gui/MessageDialogs.h"
#include "foundation/gui/QtInteraction.h"
#include "windows/BbParamsModel.h"
#include "windows/SigmaParamsModel.h"
#include "windows/ProgramWindows.h"
#include "windows/Reprocessing.h"
#include "windows/gui/ProcessingParamsForms.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace qm;

namespace {

// Runs the processing dialogs both as real Qt windows and through their models, checking that what
// OK accepts reaches the global parameters and the settings text. SetUp makes a QtInteraction the
// current one and installs the dialogs on it, so LoadPreferences can open modal windows; a timer
// started beforehand by answerDialogs presses their buttons. The other two tests open no window
// and call the models directly, passing programWindows() to accept. The locale, SigmaParams,
// BbPrefs and the processing store belong to the whole process, so TearDown sets them again for
// the next test.
class ProcessingDialogsAtStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The boxes are read by the default locale, so "0.02" needs a locale with a decimal point,
        // whatever the machine is set to.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setInteraction(&qt);
        InstallProcessingDialogs(&qt);
    }
    void TearDown() override
    {
        setInteraction(nullptr);
        processingStore() = {};
        QLocale::setDefault(saved_);
        SigmaParams = SigmaParamsType{};
        BbPrefs = BbPrefsType{};
    }
    // Plays the operator: OK in the error window (noting its message), then in the sigma dialog
    // the backscattering probability set to 0.02 and OK.
    void answerDialogs()
    {
        // A modal window holds its caller in a nested event loop, so the answers must come from a
        // timer that fires inside that loop. The timer has no parent and outlives this method.
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
            // A tick that finds no modal window, or one of another type, does nothing; the next
            // one looks again 20 ms later.
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* e = dynamic_cast<ErrorForm*>(modal)) {
                messages << e->message();
                e->accept();
            } else if (auto* s = dynamic_cast<SigmaParamsForm*>(modal)) {
                dialog = s->objectName();
                s->box(SigmaBox::BTilde)->setText(QStringLiteral("0.02"));
                s->box(SigmaBox::AStar)->setText(QStringLiteral("0.04"));
                s->OKButton->click();
                // The timer ends here and not at the error window, since the sigma dialog follows
                // it. It is deleted later because this code runs inside the timer's own signal.
                timer->deleteLater();
            }
        });
        timer->start(20);
    }

    test::TempSettings settings;
    QtInteraction qt;
    // A default-constructed QLocale takes the current default, and members are built before SetUp
    // runs, so this holds the locale from before the test.
    QLocale saved_;
    QStringList messages;
    QString dialog;
};

TEST_F(ProcessingDialogsAtStart, AMissingSpectrumFileShowsItsMessageThenTheRightDialog)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"aStar", false}, {"aStar", true}, {"bTilde", false}, {"bTilde", true}};
    for (const auto& [missing, older] : cases) {
        SCOPED_TRACE(missing);
        messages.clear();
        dialog.clear();
        // Both entries get plain numbers first, then one is overwritten with a path: for "bTilde",
        // aStar stays .04 and bTilde becomes the path. This also replaces what OK stored in the
        // round before.
        SaveSetting(QStringLiteral("Sigma"), QStringLiteral("aStar"), QStringLiteral(".04"));
        SaveSetting(QStringLiteral("Sigma"), QStringLiteral("bTilde"), QStringLiteral(".015"));
        SaveSetting(QStringLiteral("Sigma"), QLatin1String(missing), settings.folder() + QStringLiteral("/gone.csv"));
        SaveSetting(QStringLiteral("Sigma"), QStringLiteral("includePurewater"), older ? QStringLiteral("True")
                                                                                       : QStringLiteral("False"));
        // Must come before LoadPreferences, which waits on the modal windows this timer closes.
        answerDialogs();
        LoadPreferences();
        // Looks for the notice by its opening words, so other error windows during the load do not
        // disturb the test.
        const auto notice = std::find_if(messages.begin(), messages.end(),
                                         [](const QString& m) { return m.startsWith(kSigmaFilesMissing); });
        ASSERT_NE(notice, messages.end());
        // It names the file that is missing.
        EXPECT_TRUE(notice->endsWith(settings.folder() + QStringLiteral("/gone.csv"))) << notice->toStdString();
        EXPECT_EQ(dialog, older ? QStringLiteral("SigmaParamsFormOld") : QStringLiteral("SigmaParamsFormNew"));
        // What OK stored is what the program computes with, and it is in the settings already.
        EXPECT_EQ(SigmaParams.bTilde.Value, 0.02);
        EXPECT_EQ(SigmaParams.aStar.Value, 0.04);
        // Stored numbers have a blank where a minus sign would go and no zero before the point, so
        // 0.02 is kept as " .02".
        EXPECT_EQ(GetSetting(QStringLiteral("Sigma"), QStringLiteral("bTilde"), QString()), QStringLiteral(" .02"));
        EXPECT_EQ(GetSetting(QStringLiteral("Sigma"), QStringLiteral("aStar"), QString()), QStringLiteral(" .04"));
    }
}

TEST_F(ProcessingDialogsAtStart, TheBackscatteringOkWritesItsSectionAtOnce)
{
    BbPrefs = DefaultBbPrefs();
    BbParamsModel m;
    m.load(BbPrefs);
    m.choose(PureWaterChoice::None);
    m.setText(BbBox::Chi, QStringLiteral("1.25"));
    // The settings are read straight after this call with no save in between, so the entries must
    // come from accept itself.
    ASSERT_TRUE(m.accept(programWindows()).ok);
    EXPECT_EQ(GetSetting(QStringLiteral("bbPrefs"), QStringLiteral("NoPure"), QString()), QStringLiteral("True"));
    EXPECT_EQ(GetSetting(QStringLiteral("bbPrefs"), QStringLiteral("chi"), QString()), QStringLiteral(" 1.25"));
    // No text is typed for beta0, so its entry shows that accept writes more than the edited box.
    EXPECT_EQ(GetSetting(QStringLiteral("bbPrefs"), QStringLiteral("beta0"), QString()), QStringLiteral(" 0"));
}

TEST_F(ProcessingDialogsAtStart, ADecimalCommaTypedUnderAGermanLocaleIsStoredWithAPoint)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SigmaParams = DefaultSigmaParams(QString());
    SigmaParamsModel m(false);
    m.load(SigmaParams, TypeBrillon6);
    // Checks the way out, a number shown with a comma; the three boxes typed next check the way
    // in.
    EXPECT_EQ(m.text(SigmaBox::Ad400), QStringLiteral("0,01"));
    m.setText(SigmaBox::AStar, QStringLiteral("0,04"));
    m.setText(SigmaBox::BTilde, QStringLiteral("0,02"));
    m.setText(SigmaBox::GammaD, QStringLiteral("0,0125"));
    ASSERT_TRUE(m.accept(programWindows()).ok);
    // If the comma were dropped as a group separator, "0,0125" would be read as 125.
    EXPECT_EQ(SigmaParams.gammad, 0.0125);
    EXPECT_EQ(GetSetting(QStringLiteral("Sigma"), QStringLiteral("bTilde"), QString()), QStringLiteral(" .02"));
    EXPECT_EQ(GetSetting(QStringLiteral("Sigma"), QStringLiteral("gammad"), QString()), QStringLiteral(" .0125"));
    // This box was not edited: its shown "0,01" is read back on accept and stored as " .01".
    EXPECT_EQ(GetSetting(QStringLiteral("Sigma"), QStringLiteral("ad400"), QString()), QStringLiteral(" .01"));
}

} // namespace

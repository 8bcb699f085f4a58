// The preferences dialog on the offscreen platform: what it shows when it opens, what OK
// stores (with the graph-points clamp), and that Cancel stores nothing.
#include "TempSettings.h"
#include "foundation/CommonSettings.h"
#include "foundation/Settings.h"
#include "windows/gui/PreferencesDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qm;

namespace preferences_dialog_test {

// Drives a real preferences dialog and compares three places that must agree: its controls, the
// settings stored under the App section, and the globals MaxGraphPoints and VizorEnabled. The
// fixture gives the tests a temporary settings store and known globals, then puts the globals
// back. A test fills the store or the controls, presses OK or Cancel, and reads the other places
// to see what got through.
const QString kApp = QStringLiteral("App");

class PreferencesDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two globals outlive a test, so their values are kept here before being overwritten
        // and TearDown can hand them on unchanged to the next test.
        savedPoints_ = MaxGraphPoints;
        savedVizor_ = VizorEnabled;
        // 50000 lies between the limits of 1000 and 100000 and differs from the values the tests
        // type, so a changed global cannot be mistaken for an untouched one.
        MaxGraphPoints = 50000;
        VizorEnabled = false;
    }
    void TearDown() override
    {
        MaxGraphPoints = savedPoints_;
        VizorEnabled = savedVizor_;
    }
    test::TempSettings settings;

private:
    int savedPoints_ = 0;
    bool savedVizor_ = false;
};

TEST_F(PreferencesDialogTest, ItShowsTheStoredSettingsWithTheirCaptions)
{
    // The option number is stored with a leading space, as OK writes it, and must still select
    // ConnectOption[2]. The check box settings are plain "1" and "0".
    SaveSetting(kApp, QStringLiteral("ConnectOnStartup"), QStringLiteral(" 2"));
    SaveSetting(kApp, QStringLiteral("NameFilesOnOpen"), QStringLiteral("1"));
    SaveSetting(kApp, QStringLiteral("UserHeader"), QStringLiteral("Lake survey"));
    SaveSetting(kApp, QStringLiteral("RecallLastCal"), QStringLiteral("0"));
    // No MaxGraphPoints setting is stored here, so the 30000 expected in the box has to come from
    // the global.
    MaxGraphPoints = 30000;
    VizorEnabled = true;

    PreferencesDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Quillmark Preferences"));
    EXPECT_EQ(d.Frame1->title(), QStringLiteral("Connect when program starts"));
    EXPECT_EQ(d.ConnectOption[0]->text(), QStringLiteral("Do not connect"));
    EXPECT_EQ(d.ConnectOption[1]->text(), QStringLiteral("Restore previous connection"));
    EXPECT_EQ(d.ConnectOption[2]->text(), QStringLiteral("Search for instruments"));
    EXPECT_EQ(d.Label2->text(), QStringLiteral("Maximum samples in a graph:"));
    EXPECT_EQ(d.Label3->text(), QStringLiteral("(Does not affect graphs that are open now)"));
    EXPECT_FALSE(d.ConnectOption[0]->isChecked());
    EXPECT_TRUE(d.ConnectOption[2]->isChecked());
    EXPECT_TRUE(d.FileNameOnDetect_Check->isChecked());
    EXPECT_EQ(d.Header_text->text(), QStringLiteral("Lake survey"));
    EXPECT_FALSE(d.RecallLastCalCheck->isChecked());
    EXPECT_EQ(d.MaxGraphPointsBox->text(), QStringLiteral("30000"));
    EXPECT_TRUE(d.VIZORCheck->isChecked());
}

TEST_F(PreferencesDialogTest, OkStoresWhatTheControlsHoldAndHoldsTheGraphPoints)
{
    struct Row {
        const char* typed;
        int points;
        const char* stored;
    };
    // 500 is raised to 1000 and 250000 lowered to 100000, while 1000, on the limit itself, and
    // 64000 pass unchanged. Text that is no number, "many", ends at the lower limit.
    const Row rows[] = {{"500", 1000, " 1000"}, {"250000", 100000, " 100000"}, {"1000", 1000, " 1000"},
                        {"many", 1000, " 1000"}, {"64000", 64000, " 64000"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        PreferencesDialog d;
        d.ConnectOption[1]->setChecked(true);
        d.FileNameOnDetect_Check->setChecked(true);
        d.Header_text->setText(QStringLiteral("Ship: RV Tern"));
        d.RecallLastCalCheck->setChecked(false);
        d.MaxGraphPointsBox->setText(QString::fromLatin1(row.typed));
        d.VIZORCheck->setChecked(true);
        // Shown first, so that finding the dialog invisible after the click proves that OK closed
        // it.
        d.show();
        d.OKButton->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(GetSetting(kApp, QStringLiteral("ConnectOnStartup")), QStringLiteral(" 1"));
        EXPECT_EQ(GetSetting(kApp, QStringLiteral("NameFilesOnOpen")), QStringLiteral("1"));
        EXPECT_EQ(GetSetting(kApp, QStringLiteral("UserHeader")), QStringLiteral("Ship: RV Tern"));
        EXPECT_EQ(GetSetting(kApp, QStringLiteral("RecallLastCal")), QStringLiteral("0"));
        EXPECT_EQ(GetSetting(kApp, QStringLiteral("MaxGraphPoints")), QString::fromLatin1(row.stored));
        EXPECT_EQ(MaxGraphPoints, row.points);
        EXPECT_TRUE(VizorEnabled);
        // Cleared so that the next row's OK has to set it again.
        VizorEnabled = false;
    }
}

TEST_F(PreferencesDialogTest, CancelAfterChangingEverythingStoresNothing)
{
    PreferencesDialog d;
    d.ConnectOption[2]->setChecked(true);
    d.FileNameOnDetect_Check->setChecked(true);
    d.Header_text->setText(QStringLiteral("changed"));
    d.RecallLastCalCheck->setChecked(false);
    d.MaxGraphPointsBox->setText(QStringLiteral("2000"));
    d.VIZORCheck->setChecked(true);
    d.show();
    d.Cancel->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // Asks whether the key exists instead of reading its value, so even storing a default on
    // Cancel would fail.
    for (const char* key : {"ConnectOnStartup", "NameFilesOnOpen", "UserHeader", "RecallLastCal", "MaxGraphPoints"})
        EXPECT_FALSE(HasSetting(kApp, QString::fromLatin1(key))) << key;
    EXPECT_EQ(MaxGraphPoints, 50000);
    EXPECT_FALSE(VizorEnabled);
}

TEST_F(PreferencesDialogTest, TheMenuItemPlacesTheDialogBelowAndRightOfTheWindowsCorner)
{
    QWidget window;
    window.setGeometry(100, 120, 900, 700);
    window.show();
    QPoint at;
    // The timer fires once ShowPreferencesDialog runs its event loop. Pressing Cancel from there
    // ends the dialog and lets the call return.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<PreferencesDialog*>(w); d && d->isVisible()) {
                // Taking the difference of the two frame corners keeps the result independent of
                // where the window stands. The horizontal 2000 / 15 = 133.3 becomes 133.
                at = d->frameGeometry().topLeft() - window.frameGeometry().topLeft();
                d->Cancel->click();
            }
    });
    ShowPreferencesDialog(&window);
    // 2000 and 1500 twips at 15 twips a pixel.
    EXPECT_EQ(at, QPoint(133, 100));
}

TEST_F(PreferencesDialogTest, NothingIsClippedAtItsNaturalSize)
{
    PreferencesDialog d;
    d.show();
    for (QWidget* w : d.findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_GE(w->width(), w->minimumSizeHint().width());
        EXPECT_GE(w->height(), w->minimumSizeHint().height());
        // A control inside a group box has coordinates relative to that box, so its corner is
        // mapped to the dialog before the rectangles are compared.
        EXPECT_TRUE(d.rect().contains(QRect(w->mapTo(&d, QPoint(0, 0)), w->size())));
    }
}

} // namespace preferences_dialog_test

/*
 * Checks that a window's position, size and control values survive a round trip through the
 * settings, and that a restored or newly shown window ends up on a screen. Each test works on a
 * TempSettings and a Screens object, which replaces the screen list with fixed rectangles so that
 * expected coordinates do not depend on the machine. A test either saves one window and restores
 * another from the same section, or plants raw strings with SaveSetting and restores from those.
 * Stored positions and sizes are pixels times 15, so the expectations convert between the two.
 */
#include "foundation/gui/WindowPersistence.h"

#include "foundation/Settings.h"
#include "foundation/WindowPlacement.h"
#include "support/TempSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// A fake desktop: one screen of 1280 x 1024 unless a test says otherwise.
class Screens {
public:
    explicit Screens(QList<QRect> rects = {QRect(0, 0, 1280, 1024)})
    {
        // The lambda holds its own copy of the list, because the constructor's parameter is gone
        // by the time the function is called.
        SetScreenListForTests([rects] { return rects; });
    }
    // Takes the fake list away at the end of the scope; otherwise later tests in the same process
    // would still be given these rectangles.
    ~Screens() { SetScreenListForTests({}); }
};

// The fallback text tells a key that was never written from one stored as an empty string.
QString key(const QString& section, const QString& k)
{
    return GetSetting(section, k, QStringLiteral("<missing>"));
}

// A printer-like dialog with one control of every kind, its option buttons an array of two.
class PrinterLike : public QDialog {
public:
    PrinterLike()
    {
        // The object name serves as the settings section: the control test reads its keys back
        // under "PrinterForm".
        setObjectName(QStringLiteral("PrinterForm"));
        auto* l = new QVBoxLayout(this);
        title = new QLineEdit(this);
        title->setObjectName(QStringLiteral("TitleBox"));
        printer = new QComboBox(this);
        printer->setObjectName(QStringLiteral("PrinterCombo"));
        // "Office" comes first and so is current in a new dialog, which makes a restored "Lab" a
        // visible change.
        printer->addItems({QStringLiteral("Office"), QStringLiteral("Lab")});
        date = new QCheckBox(this);
        date->setObjectName(QStringLiteral("DateCheck"));
        portrait = new QRadioButton(this);
        portrait->setObjectName(QStringLiteral("OrientationOption"));
        // Both option buttons carry the same object name, so qmIndex tells them apart: their
        // values are stored under OrientationOption0 and OrientationOption1.
        portrait->setProperty("qmIndex", 0);
        landscape = new QRadioButton(this);
        landscape->setObjectName(QStringLiteral("OrientationOption"));
        landscape->setProperty("qmIndex", 1);
        // Starts on the option the control test does not save, so that restoring has to move the
        // choice to the other button.
        portrait->setChecked(true);
        for (QWidget* w : std::initializer_list<QWidget*>{title, printer, date, portrait, landscape})
            l->addWidget(w);
    }
    QLineEdit* title;
    QComboBox* printer;
    QCheckBox* date;
    QRadioButton* portrait;
    QRadioButton* landscape;
};

} // namespace

TEST(WindowPersistence, PositionsPersistInTwipsAndComeBack)
{
    test::TempSettings settings;
    Screens screens;
    QWidget w;
    w.setObjectName(QStringLiteral("FileHeaderForm"));
    w.setGeometry(200, 150, 400, 300);
    w.show();
    QCoreApplication::processEvents();
    // The outer frame, not the client area given to setGeometry, is what gets stored. Without
    // frame margins a left edge of 200 is written as "3000".
    const QRect frame = w.frameGeometry();
    SaveWindowPos(&w, QStringLiteral("FileHeaderForm"));
    EXPECT_EQ(key(QStringLiteral("FileHeaderForm"), QStringLiteral("Left")), QString::number(frame.left() * 15));
    EXPECT_EQ(key(QStringLiteral("FileHeaderForm"), QStringLiteral("Top")), QString::number(frame.top() * 15));
    EXPECT_EQ(key(QStringLiteral("FileHeaderForm"), QStringLiteral("Width")), QString::number(frame.width() * 15));
    EXPECT_EQ(key(QStringLiteral("FileHeaderForm"), QStringLiteral("Height")), QString::number(frame.height() * 15));

    // Starts at another place and size, so a matching frame can only come from the stored values.
    QWidget again;
    again.setGeometry(10, 10, 100, 100);
    again.show();
    QCoreApplication::processEvents();
    RestoreWindowPos(&again, QStringLiteral("FileHeaderForm"));
    QCoreApplication::processEvents();
    EXPECT_EQ(again.frameGeometry(), frame);

    // Restored before it is first shown (its frame not known yet): the outer size still
    // comes out as stored once it shows, instead of growing by the frame on every run.
    QWidget fresh;
    RestoreWindowPos(&fresh, QStringLiteral("FileHeaderForm"));
    fresh.show();
    // Several rounds, because the frame's margins may become known only some events after show().
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(fresh.frameGeometry(), frame);
}

TEST(WindowPersistence, AMaximisedWindowKeepsItsStoredPosition)
{
    test::TempSettings settings;
    Screens screens;
    // 1500 stands for 100 pixels, while the window below is at 300, so a save that wrongly went
    // through would change the value.
    SaveSetting(QStringLiteral("View"), QStringLiteral("Left"), QStringLiteral("1500"));
    QWidget w;
    w.setGeometry(300, 300, 400, 300);
    w.setWindowState(Qt::WindowMaximized);
    SaveWindowPos(&w, QStringLiteral("View"));
    EXPECT_EQ(key(QStringLiteral("View"), QStringLiteral("Left")), QStringLiteral("1500"));
    // Top was not stored beforehand, so its absence shows that nothing was added either.
    EXPECT_EQ(key(QStringLiteral("View"), QStringLiteral("Top")), QStringLiteral("<missing>"));
    // SaveFormControls stores whatever the state.
    w.setObjectName(QStringLiteral("View"));
    // Takes its section from the object name set above; the window is still maximised, yet Top now
    // appears.
    SaveFormControls(&w);
    EXPECT_NE(key(QStringLiteral("View"), QStringLiteral("Top")), QStringLiteral("<missing>"));
}

TEST(WindowPersistence, AFixedDialogNeverStoresOrReadsItsSize)
{
    test::TempSettings settings;
    Screens screens;
    QDialog d;
    d.setFixedSize(300, 200);
    // 60 and 45 pixels become 900 and 675 in the settings.
    d.move(60, 45);
    SaveWindowPos(&d, QStringLiteral("Fixed"));
    EXPECT_EQ(key(QStringLiteral("Fixed"), QStringLiteral("Left")), QStringLiteral("900"));
    EXPECT_EQ(key(QStringLiteral("Fixed"), QStringLiteral("Top")), QStringLiteral("675"));
    EXPECT_EQ(key(QStringLiteral("Fixed"), QStringLiteral("Width")), QStringLiteral("<missing>"));
    // 9000 would mean 600 pixels; the size staying at 300 by 200 shows that a stored width is
    // ignored here.
    SaveSetting(QStringLiteral("Fixed"), QStringLiteral("Width"), QStringLiteral("9000"));
    RestoreWindowPos(&d, QStringLiteral("Fixed"));
    EXPECT_EQ(d.size(), QSize(300, 200));
    EXPECT_EQ(d.pos(), QPoint(60, 45));
}

TEST(WindowPersistence, AStoredPositionOffEveryScreenComesBackOntoOne)
{
    test::TempSettings settings;
    // Stored on a monitor right of the primary one, since unplugged.
    SaveSetting(QStringLiteral("CalView"), QStringLiteral("Left"), QString::number(2400 * 15));
    SaveSetting(QStringLiteral("CalView"), QStringLiteral("Top"), QString::number(-200 * 15));
    struct Case {
        QList<QRect> screens;
        // Not read when stays is true, hence the 0 in the second case. It is the edge just past
        // the last pixel column, 1280 for a screen 1280 wide from 0.
        int expectedRightEdge; // where the window's outer right edge comes to lie
        bool stays;
    } cases[] = {
        {{QRect(0, 0, 1280, 1024)}, 1280, false},                         // against the right edge
        {{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)}, 0, true}, // still plugged in
        {{QRect(0, 0, 1280, 1024), QRect(-1600, 0, 1600, 900)}, 1280, false},
    };
    for (const Case& c : cases) {
        // Made anew in each round, so one case's screens are withdrawn before the next case sets
        // its own.
        Screens screens(c.screens);
        QWidget w;
        w.resize(300, 200);
        RestoreWindowPos(&w, QStringLiteral("CalView"));
        const QRect outer = OuterGeometry(&w);
        // Without frame margins the window is 300 wide, so against the right edge its left is 1280
        // - 300 = 980. In the third case the extra screen lies to the left, and the window still
        // goes to the right edge of the first one.
        EXPECT_EQ(outer.left(), c.stays ? 2400 : c.expectedRightEdge - outer.width());
        // The stored top of -200 is pulled down to 0 even where the left edge stays, as the second
        // screen also begins at 0.
        EXPECT_EQ(outer.top(), 0);
        EXPECT_EQ(w.pos(), outer.topLeft()) << "a window not shown yet is placed by its frame's corner";
        EXPECT_EQ(w.size(), QSize(300, 200));
    }
}

TEST(WindowPersistence, UnreadableOrMissingKeysLeaveTheWindowAlone)
{
    test::TempSettings settings;
    Screens screens;
    SaveSetting(QStringLiteral("Dlg"), QStringLiteral("Left"), QStringLiteral("wide"));
    SaveSetting(QStringLiteral("Dlg"), QStringLiteral("Top"), QStringLiteral("1500"));
    QWidget w;
    w.setGeometry(70, 80, 320, 240);
    RestoreWindowPos(&w, QStringLiteral("Dlg"));
    // Each key counts on its own: the unreadable Left keeps x at 70, while Top moves y to 1500 /
    // 15 = 100.
    EXPECT_EQ(w.pos(), QPoint(70, 100));
    EXPECT_EQ(w.size(), QSize(320, 240));
}

TEST(WindowPersistence, ControlValuesPersistUnderTheWindowName)
{
    test::TempSettings settings;
    Screens screens;
    {
        PrinterLike d;
        d.title->setText(QStringLiteral("Cast 12, Station B"));
        d.printer->setCurrentIndex(1);
        d.date->setChecked(true);
        d.landscape->setChecked(true);
        SaveFormControls(&d);
    }
    const QString s = QStringLiteral("PrinterForm");
    EXPECT_EQ(key(s, QStringLiteral("TitleBox")), QStringLiteral("Cast 12, Station B"));
    // A combo box is stored by its text and not its index, so the choice does not depend on the
    // order of the list.
    EXPECT_EQ(key(s, QStringLiteral("PrinterCombo")), QStringLiteral("Lab"));
    EXPECT_EQ(key(s, QStringLiteral("DateCheck")), QStringLiteral("1"));
    // Option buttons are stored as True or False, unlike the check box with its number.
    EXPECT_EQ(key(s, QStringLiteral("OrientationOption0")), QStringLiteral("False"));
    EXPECT_EQ(key(s, QStringLiteral("OrientationOption1")), QStringLiteral("True"));
    // Saving the controls stores the window's position in the same section as well.
    EXPECT_NE(key(s, QStringLiteral("Top")), QStringLiteral("<missing>"));

    PrinterLike d;
    RestoreFormControls(&d);
    EXPECT_EQ(d.title->text(), QStringLiteral("Cast 12, Station B"));
    EXPECT_EQ(d.printer->currentText(), QStringLiteral("Lab"));
    EXPECT_TRUE(d.date->isChecked());
    EXPECT_TRUE(d.landscape->isChecked());
    EXPECT_FALSE(d.portrait->isChecked()) << "restoring True into the second clears the first";

    // A greyed check box is "2"; an unusable value is skipped.
    SaveSetting(s, QStringLiteral("DateCheck"), QStringLiteral("2"));
    SaveSetting(s, QStringLiteral("PrinterCombo"), QStringLiteral("Gone printer"));
    PrinterLike e;
    RestoreFormControls(&e);
    EXPECT_EQ(e.date->checkState(), Qt::PartiallyChecked);
    // The stored name is not in the list, so the new dialog keeps its first entry.
    EXPECT_EQ(e.printer->currentText(), QStringLiteral("Office"));
}

namespace {

// A window the code (or the window manager) put partly below the screen, as the cast memory
// window once was, is held wholly on the screen as it shows; a menu is left where it opens.
TEST(KeepEveryWindowOnScreen, AWindowShownPartlyOffTheScreenComesWhollyOnIt)
{
    test::TempSettings settings;
    Screens screens({QRect(0, 0, 1600, 1000)});
    // Called before the windows are shown, since they are corrected as they show and no restore is
    // involved.
    KeepEveryWindowOnScreen();
    QWidget window;
    window.resize(560, 360);
    // 1040 + 560 just reaches the right edge at 1600, but 655 + 360 = 1015 is 15 pixels below the
    // bottom, before any frame is added.
    window.move(1040, 655);
    window.show();
    QCoreApplication::processEvents();
    const QRect outer = OuterGeometry(&window);
    EXPECT_TRUE(QRect(0, 0, 1600, 1000).contains(outer)) << outer.x() << "," << outer.y();
    EXPECT_EQ(window.size(), QSize(560, 360)) << "it fits, so it keeps its size";

    QDialog dialog;
    dialog.resize(300, 200);
    // Off two edges at once: 250 pixels past the left, and 900 + 200 = 1100 against a height of
    // 1000.
    dialog.move(-250, 900);
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QRect(0, 0, 1600, 1000).contains(OuterGeometry(&dialog)));
}

} // namespace

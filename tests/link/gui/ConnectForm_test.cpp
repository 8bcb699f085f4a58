// The connect dialog shown offscreen: its captions, tips, list order and defaults; Stop during a
// search and Close afterwards; Escape; the choices greyed for opening without identification.
#include "../../foundation/gui/DialogTestSupport.h"
#include "../TickTestSupport.h"
#include "PseudoTerminal.h"
#include "foundation/ScriptedInteraction.h"
#include "foundation/Wait.h"
#include "link/gui/ConnectForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace qm;

namespace {

class ConnectFormTest : public test::TickTest {
protected:
    void SetUp() override
    {
        TickTest::SetUp();
        // The key is the port's Com number and the value its device. With 1 and 2 taken, 3 is the
        // lowest free number, which the typed-path tests below count on.
        SaveSetting(QStringLiteral("Ports"), QStringLiteral("1"), QStringLiteral("/dev/fakeA"));
        SaveSetting(QStringLiteral("Ports"), QStringLiteral("2"), QStringLiteral("/dev/fakeB"));
        ui.install();
        setWaitClock(&clock);
    }
    void TearDown() override
    {
        // The wait code holds a pointer to this fixture's clock. It is cleared here because the
        // clock dies with the fixture and the pointer would otherwise dangle into the next test.
        setWaitClock(nullptr);
        TickTest::TearDown();
    }
    static QStringList items(QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // Looks for the presence of the three keys a successful connect writes, not for their values.
    // It is therefore of use only in tests that have not saved one of these keys themselves.
    bool nothingStored() const
    {
        return !HasSetting(QStringLiteral("Connection"), QStringLiteral("Port"))
            && !HasSetting(QStringLiteral("Connection"), QStringLiteral("Baud"))
            && !HasSetting(QStringLiteral("Connection"), QStringLiteral("LoadCal"));
    }

    // Replaces the port box's text by typing, key by key, as the operator does.
    static void typePort(ConnectForm& f, const QString& text)
    {
        QLineEdit* edit = f.CommPort_Box->lineEdit();
        // With everything selected, the first typed character replaces the old text instead of
        // being added to it.
        edit->selectAll();
        for (QChar c : text) {
            // The key code is 0 because the line edit takes the character from the event's text.
            // The event goes straight to the edit and is handled before sendEvent returns, so
            // neither focus nor an event loop is needed.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &release);
        }
    }

    ScriptedInteraction ui;
    FakeWaitClock clock;
};

TEST_F(ConnectFormTest, ShowsItsCaptionsTipsListsAndDefaults)
{
    // The stored choice is the bare "Com 2". The box has to match it to the list entry that also
    // names the device, "Com 2 (fakeB)".
    SaveSetting(QStringLiteral("Connection"), QStringLiteral("Port"), QStringLiteral("Com 2"));
    ConnectForm f(4);
    f.load();
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Connect To Instrument"));
    EXPECT_EQ(f.NoQueryCheck->text(), QStringLiteral("Open port without identifying instrument"));
    EXPECT_EQ(f.UploadCal_Check->text(), QStringLiteral("Load Calibration From Instrument"));
    EXPECT_TRUE(f.UploadCal_Check->isChecked());
    EXPECT_EQ(f.OK->text(), QStringLiteral(" Connect"));
    EXPECT_EQ(f.OK->toolTip(), QStringLiteral("Connect using settings above"));
    EXPECT_TRUE(f.OK->isDefault());
    EXPECT_EQ(f.AutoDetect->text(), QStringLiteral("Search"));
    EXPECT_EQ(f.AutoDetect->toolTip(), QStringLiteral("Automatically detect instrument and connect"));
    EXPECT_EQ(f.Cancel->text(), QStringLiteral("Close"));
    EXPECT_EQ(f.BAUD_box->toolTip(), QStringLiteral("Select Comm Rate (BAUD)"));
    EXPECT_EQ(f.CommPort_Box->toolTip(), QStringLiteral("Select Comm Port"));
    EXPECT_EQ(f.Instrument_Box->toolTip(), QStringLiteral("Select Instrument"));
    EXPECT_EQ(items(f.CommPort_Box), QStringList({QStringLiteral("Com 1 (fakeA)"), QStringLiteral("Com 2 (fakeB)")}));
    EXPECT_EQ(f.CommPort_Box->currentText(), QStringLiteral("Com 2 (fakeB)"));
    EXPECT_EQ(items(f.BAUD_box).join(QLatin1Char(',')), QStringLiteral("4800,9600,19200,38400,57600,115200"));
    EXPECT_EQ(f.BAUD_box->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(f.Instrument_Box->count(), 8);
    EXPECT_EQ(f.Instrument_Box->currentText(), QStringLiteral("unknown"));
    EXPECT_EQ(f.StatusBox->text(), QStringLiteral(" No Connection"));
    // The fixed labels are looked up by their text among all the child labels, so their order and
    // position do not matter.
    QStringList labels;
    for (QLabel* l : f.findChildren<QLabel*>())
        labels << l->text();
    for (const char* l : {"Status:", "Instrument Type", "Baud Rate", "Com Port"})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(l))) << l;
    // Nothing is cut off: every control gets at least the room it asks for.
    for (QWidget* w : {static_cast<QWidget*>(f.NoQueryCheck), static_cast<QWidget*>(f.UploadCal_Check),
                       static_cast<QWidget*>(f.CommPort_Box), static_cast<QWidget*>(f.OK)})
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
}

TEST_F(ConnectFormTest, OpeningWithoutIdentifyingGreysSearchAndTheCalibrationChoice)
{
    ConnectForm f(0);
    f.load();
    f.show();
    f.NoQueryCheck->click();
    EXPECT_FALSE(f.AutoDetect->isEnabled());
    EXPECT_FALSE(f.UploadCal_Check->isEnabled());
    EXPECT_TRUE(f.OK->isEnabled());
    // The second click checks that the greying is undone, not just applied once.
    f.NoQueryCheck->click();
    EXPECT_TRUE(f.AutoDetect->isEnabled());
    EXPECT_TRUE(f.UploadCal_Check->isEnabled());
}

// Search: Cancel reads "Stop" while it runs and the choices are greyed; Stop ends it and turns
// the button into "Close" at once; Close then closes the dialog and stores nothing.
TEST_F(ConnectFormTest, StopEndsASearchThenCloseClosesAndStoresNothing)
{
    ConnectForm f(0);
    f.load();
    f.show();
    QStringList captions;
    bool greyed = true;
    bool pressed = false;
    // The whole search runs inside AutoDetect->click(), so the test cannot act between start and
    // end from outside. It looks at the dialog and presses Stop from this callback, which the
    // clock calls while the search waits.
    clock.onYield = [&](qint64 now) {
        // Once Stop is pressed the button reads "Close" and the choices may come back, so later
        // calls must not add to what was gathered during the search.
        if (pressed)
            return;
        // A caption is kept once, so a list holding just "Stop" means the button read the same at
        // every look before the press.
        if (!captions.contains(f.Cancel->text()))
            captions << f.Cancel->text();
        // One look that finds any of the three controls enabled turns this false for good.
        greyed = greyed && !f.OK->isEnabled() && !f.AutoDetect->isEnabled() && !f.CommPort_Box->isEnabled();
        if (now >= 2000) {
            pressed = true;
            f.Cancel->click();
            // Checked within the callback, while the search has not yet returned, to show that the
            // caption changes with the press and not at the end of the search.
            EXPECT_EQ(f.Cancel->text(), QStringLiteral("Close"));
        }
    };
    f.AutoDetect->click();
    EXPECT_EQ(captions, QStringList({QStringLiteral("Stop")}));
    EXPECT_TRUE(greyed);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(f.Cancel->text(), QStringLiteral("Close"));
    EXPECT_TRUE(f.OK->isEnabled());
    EXPECT_TRUE(f.isVisible()) << "Stop leaves the dialog open";
    EXPECT_EQ(WindowRecords(0).ConnectStatus, 22);
    EXPECT_TRUE(ui.errors().isEmpty());

    f.Cancel->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(nothingStored());
}

TEST_F(ConnectFormTest, EscapeClosesWithoutStoring)
{
    ConnectForm f(0);
    f.load();
    f.show();
    // Changes a choice first, so that there is something Escape could wrongly store.
    f.BAUD_box->setCurrentText(QStringLiteral("38400"));
    test::typeKey(&f, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(nothingStored());
}

TEST_F(ConnectFormTest, ConnectingWithoutIdentifyingStoresTheChoicesAndShowsNoFurtherDialog)
{
    ConnectForm f(5);
    f.load();
    f.show();
    f.NoQueryCheck->click();
    // The list index counts from 0, so 1 is "Com 2 (fakeB)".
    f.CommPort_Box->setCurrentIndex(1);
    f.BAUD_box->setCurrentText(QStringLiteral("19200"));
    f.Instrument_Box->setCurrentText(QStringLiteral("Merlin"));
    // The terminal is a window of its own; here it is enough that the dialog asked for it.
    int shown = -1;
    f.model().showTerminal = [&](int slot) { shown = slot; };
    f.OK->click();
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(shown, 5);
    EXPECT_EQ(WindowRecords(5).InstType, TypeMerlin);
    EXPECT_EQ(WindowRecords(5).Connected, -1);
    // Only the number part is stored, although the box shows "Com 2 (fakeB)". The device itself is
    // kept under "Ports".
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Port")), QStringLiteral("Com 2"));
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Baud")), QStringLiteral("19200"));
    EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("LoadCal")), QStringLiteral("1"));
    ClosePort(5);
}

// A device path typed into the port box, then Connect (the button, or Enter in the box): the
// path's device is opened under the lowest free number, which the box, the list and the stored
// choice then show. The link's name ends in 12; it is not Com 12.
TEST_F(ConnectFormTest, ATypedDevicePathIsTheDeviceConnected)
{
    QTemporaryDir dir;
    test::PseudoTerminal pty;
    const QString link = dir.filePath(QStringLiteral("sim12"));
    ASSERT_TRUE(QFile::link(pty.path(), link));
    // The second round starts with the path already stored as Com 3 by the first. It expects
    // number 3 and a list of three again, so a known path must not be given a second number.
    for (bool enter : {false, true}) {
        SCOPED_TRACE(enter ? "Enter" : "Connect");
        ConnectForm f(5);
        f.load();
        f.show();
        f.NoQueryCheck->click();
        typePort(f, link);
        // The rest of the round depends on this exact text, so the test stops here if the typing
        // did not arrive.
        ASSERT_EQ(f.CommPort_Box->currentText(), link);
        if (enter)
            test::typeKey(f.CommPort_Box->lineEdit(), Qt::Key_Return);
        else
            f.OK->click();
        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(WindowRecords(5).Connected, -1);
        EXPECT_EQ(WindowRecords(5).PortNumber, 3);
        EXPECT_EQ(OpenPortDevice(5), link);
        // The path appears in full here, whereas /dev/fakeA is listed as just "fakeA".
        EXPECT_EQ(f.CommPort_Box->currentText(), QStringLiteral("Com 3 (") + link + QLatin1Char(')'));
        EXPECT_EQ(items(f.CommPort_Box), QStringList({QStringLiteral("Com 1 (fakeA)"), QStringLiteral("Com 2 (fakeB)"),
                                                      QStringLiteral("Com 3 (") + link + QLatin1Char(')')}));
        EXPECT_EQ(GetSetting(QStringLiteral("Ports"), QStringLiteral("3")), link);
        EXPECT_EQ(GetSetting(QStringLiteral("Connection"), QStringLiteral("Port")), QStringLiteral("Com 3"));
        // Frees the window's port so that the next round also begins unconnected.
        ClosePort(5);
    }
}

// A text that names no serial port is refused quoting it; nothing is opened, the dialog stays
// and the text does not join the list.
TEST_F(ConnectFormTest, ATypedTextThatIsNoPortIsRefused)
{
    ConnectForm f(5);
    f.load();
    f.show();
    f.NoQueryCheck->click();
    // The text ends in digits but is neither a path nor a Com number, so it must not be taken for
    // Com 12.
    typePort(f, QStringLiteral("sim12"));
    f.OK->click();
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral(
                               "\"sim12\" is no serial port. Choose a port from the list, or type \"Com\" and its "
                               "number (Com 3), the number alone, or the path of a serial device (/dev/ttyUSB0).")});
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(LinkFor(5).portOpen());
    // Either no fake port was ever made or the first one was never opened. The empty test comes
    // first because front() must not be called on an empty list.
    EXPECT_TRUE(factory.ports().empty() || factory.ports().front()->openCount() == 0);
    EXPECT_EQ(items(f.CommPort_Box), QStringList({QStringLiteral("Com 1 (fakeA)"), QStringLiteral("Com 2 (fakeB)")}));
    // The refused text stays in the box, where the operator can correct it.
    EXPECT_EQ(f.CommPort_Box->currentText(), QStringLiteral("sim12"));
    // 3 is the number a new device would have been given.
    EXPECT_FALSE(HasSetting(QStringLiteral("Ports"), QStringLiteral("3")));
}

} // namespace

// The baud-rate dialog shown offscreen: the rates offered per family with the rate in use
// marked, OK sending to the window it was opened for, Cancel sending nothing.
#include "../TickTestSupport.h"
#include "link/gui/BaudRateForm.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

using namespace qm;

namespace {

class BaudRateFormTest : public test::TickTest {};

// Gathers the captions in Option1 order, so comparing the result checks the order of the rates as
// well as which are there. A child widget counts as visible only once its window is shown, so the
// form needs show() first; before that the list is empty.
QStringList shownRates(const BaudRateForm& f)
{
    QStringList out;
    for (QRadioButton* b : f.Option1)
        if (b->isVisible())
            out << b->text();
    return out;
}

TEST_F(BaudRateFormTest, ACombinedInstrumentAtNineteenTwoHundred)
{
    openWindow(0, 1, 19200, TypeMerlin);
    BaudRateForm f(0);
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Change Baud Rate"));
    EXPECT_EQ(f.Frame1->title(), QStringLiteral("Baud Rate"));
    EXPECT_EQ(f.OKButton->text(), QStringLiteral("OK"));
    EXPECT_EQ(f.Cancel_Button->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(f.OKButton->isDefault());
    EXPECT_EQ(shownRates(f), QStringList({QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"),
                                          QStringLiteral("38400")}));
    EXPECT_EQ(f.chosenCaption(), QStringLiteral("19200"));
}

TEST_F(BaudRateFormTest, EachFamilyItsRates)
{
    struct Case {
        int32_t type;
        int32_t baud;
        int shown;
    };
    // Each rate here is one its family is offered, so exactly that button has to be marked when
    // the form opens.
    const Case cases[] = {{TypeBrillon6, 9600, 5}, {TypeHarrier2, 9600, 6}, {TypeUnknown, 9600, 6}, {TypeOsprey, 57600, 5}};
    for (const Case& c : cases) {
        openWindow(0, 1, c.baud, c.type);
        BaudRateForm f(0);
        f.show();
        EXPECT_EQ(shownRates(f).size(), c.shown) << c.type;
        EXPECT_EQ(f.chosenCaption(), QString::number(c.baud)) << c.type;
    }
}

TEST_F(BaudRateFormTest, OkSendsTheChosenRateToItsOwnWindowOnly)
{
    // Two windows are open so that a command sent to the wrong one would show up in this port's
    // written bytes.
    FakeSerialPort& other = openWindow(0, 1, 19200, TypeBrillon6);
    FakeSerialPort& port = openWindow(2, 2, 19200, TypeBrillon6);
    BaudRateForm f(2);
    f.show();
    f.Option1[4]->click(); // 57600
    f.OKButton->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(LinkFor(2).OutgoingText, QByteArray("BAUD,57600\r\r"));
    // OK only queues the command in OutgoingText. The port receives it from the link's ticks, so
    // slot 2 is ticked before written() is compared.
    for (int i = 0; i < 3; ++i)
        tick(2);
    EXPECT_EQ(port.written(), QByteArray("BAUD,57600\r\r"));
    EXPECT_TRUE(other.written().isEmpty());
}

TEST_F(BaudRateFormTest, CancelSendsNothing)
{
    openWindow(1, 1, 19200, TypeBrillon6);
    BaudRateForm f(1);
    f.show();
    // Picks a rate other than the current one, so a Cancel that sent the choice would be noticed.
    f.Option1[0]->click();
    f.Cancel_Button->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(LinkFor(1).OutgoingText.isEmpty());
    EXPECT_EQ(WindowRecords(1).BaudRate, 19200);
}

TEST_F(BaudRateFormTest, ARateMatchingNoneOpensWithNothingMarked)
{
    // 2400 is not among the rates offered, so no button matches the window's rate.
    openWindow(1, 1, 2400, TypeHarrier2);
    BaudRateForm f(1);
    f.show();
    EXPECT_EQ(f.chosenCaption(), QString());
    f.OKButton->click();
    // With no rate chosen no BAUD command is made, yet OK still queues a single carriage return.
    EXPECT_EQ(LinkFor(1).OutgoingText, QByteArray("\r"));
}

} // namespace

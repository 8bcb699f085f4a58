// The baud-rate dialog's choices per instrument family and what its OK sends.
#include "TickTestSupport.h"
#include "link/BaudRateChoice.h"
#include "link/InstCommand.h"

using namespace qm;

namespace {

// What the dialog would show for one instrument: the visible captions in their order, and the
// marked one, which stays empty when no rate is marked.
struct Offered {
    QStringList shown;
    QString selected;
};

Offered offered(int32_t type, int32_t baud)
{
    Offered o;
    for (const BaudRateOption& b : BaudRateOptions(type, baud)) {
        if (b.visible)
            o.shown << b.caption;
        // Read apart from visible, so an option marked but hidden would give a selected caption
        // that is missing from shown.
        if (b.selected)
            o.selected = b.caption;
    }
    return o;
}

TEST(BaudRateOptions, EachFamilyIsOfferedItsRatesWithTheRateInUseMarked)
{
    // In rising order, so all.mid(0, 4) stands for the rates up to 38400 and all.mid(0, 5) for
    // those up to 57600.
    const QStringList all{QStringLiteral("4800"),  QStringLiteral("9600"),  QStringLiteral("19200"),
                          QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")};
    struct Case {
        int32_t type;
        int32_t baud;
        QStringList shown;
        QString selected;
    };
    const Case cases[] = {
        {TypeMerlin, 19200, all.mid(0, 4), QStringLiteral("19200")},
        {TypeOsprey, 38400, all.mid(0, 4), QStringLiteral("38400")},
        {TypeRaptor, 9600, all.mid(0, 4), QStringLiteral("9600")},
        {TypeBrillon6, 9600, all.mid(0, 5), QStringLiteral("9600")},
        {TypeBrillon4, 57600, all.mid(0, 5), QStringLiteral("57600")},
        {TypeBrillon2, 19200, all.mid(0, 5), QStringLiteral("19200")},
        {TypeHarrier2, 19200, all, QStringLiteral("19200")},
        {TypeUnknown, 4800, all, QStringLiteral("4800")},
        // The rate in use is offered even above its family's limit.
        {TypeMerlin, 115200, QStringList{all[0], all[1], all[2], all[3], all[5]}, QStringLiteral("115200")},
        {TypeBrillon6, 115200, all, QStringLiteral("115200")},
        // A rate that matches none: nothing marked.
        {TypeBrillon6, 2400, all.mid(0, 5), QString()},
    };
    for (const Case& c : cases) {
        const Offered o = offered(c.type, c.baud);
        EXPECT_EQ(o.shown, c.shown) << c.type << " at " << c.baud;
        EXPECT_EQ(o.selected, c.selected) << c.type << " at " << c.baud;
    }
}

class BaudRateApply : public test::TickTest {};

TEST_F(BaudRateApply, OkSendsTheRateCommandAndACarriageReturnToItsWindowOnly)
{
    // A second window with the same type and rate, there to show that the command does not reach
    // it.
    FakeSerialPort& other = openWindow(0, 1, 19200, TypeBrillon6);
    FakeSerialPort& port = openWindow(2, 2, 19200, TypeBrillon6);
    LinkFor(2).queueOutput("DIR\r"); // replaced by the rate command
    ApplyBaudRate(2, QStringLiteral("57600"));
    // The first carriage return ends the rate command and the second is the extra one sent after
    // it. Nothing of "DIR" is left.
    EXPECT_EQ(LinkFor(2).OutgoingText, QByteArray("BAUD,57600\r\r"));
    // The record already holds the new rate here, before any tick has run.
    EXPECT_EQ(WindowRecords(2).BaudRate, 57600);
    EXPECT_EQ(WindowRecords(2).PendingCommand, CommandName(InstCommand::Baud));
    // Queued text goes out to the port during ticks, so written() is compared only after a few of
    // them.
    for (int i = 0; i < 3; ++i)
        tick(2);
    EXPECT_EQ(port.written(), QByteArray("BAUD,57600\r\r"));
    EXPECT_TRUE(other.written().isEmpty());
    // Looks at the queue too, because text still waiting there would not show in written().
    EXPECT_TRUE(LinkFor(0).OutgoingText.isEmpty());
}

TEST_F(BaudRateApply, NoRateMarkedSendsOnlyTheCarriageReturn)
{
    // 2400 matches none of the offered rates, which is how the dialog comes to have nothing
    // marked.
    openWindow(1, 1, 2400, TypeBrillon6);
    ApplyBaudRate(1, QString());
    EXPECT_EQ(LinkFor(1).OutgoingText, QByteArray("\r"));
    // With an empty choice the recorded rate must stay as it was, not turn into 0.
    EXPECT_EQ(WindowRecords(1).BaudRate, 2400);
}

} // namespace

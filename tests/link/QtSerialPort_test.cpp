// The serial port on a real device: a pseudo-terminal of the test, whose master end plays the
// instrument. The device's bytes are taken off it while nobody reads the port, and handed on in
// order and whole; a hang-up is told after every byte taken before it; clearing the input
// discards what came before and nothing after; the port opens again after closing, with the
// line settings on the device; a missing or held device fails as the port search expects.
#include "PseudoTerminal.h"
#include "foundation/Wait.h"
#include "link/QtSerialPort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace qm;

namespace qtserialport_test {

// More than a pseudo-terminal holds (some 20 KB) and than any serial device's kernel buffer.
constexpr int kMoreThanTheDeviceHolds = 256 * 1024;

// Numbered lines, so that a byte out of place, lost or doubled shows.
QByteArray numberedLines(int atLeast, char tag = 'L')
{
    QByteArray text;
    for (int i = 0; text.size() < atLeast; ++i)
        text += tag + QByteArray::number(i).rightJustified(7, '0') + "\r\n";
    return text;
}

// Writes all of data on the instrument's end, waiting for room while the device is full; false
// when it stayed full for the time allowed, that is when nothing took its bytes off it.
bool sendAll(int master, const QByteArray& data, int stuckMs = 15000)
{
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    qsizetype done = 0;
    QElapsedTimer stuck;
    stuck.start();
    while (done < data.size()) {
        const ssize_t n = ::write(master, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n > 0) {
            done += n;
            stuck.restart();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (stuck.elapsed() > stuckMs)
            return false;
        pollfd p{master, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
    return true;
}

// Everything the port hands on until at least `size` bytes have come or the time is up.
QByteArray readAtLeast(SerialPort& port, qsizetype size, int timeoutMs = 20000)
{
    QByteArray got;
    waitUntil(
        [&] {
            got += port.readAll();
            return got.size() >= size;
        },
        timeoutMs);
    return got;
}

// A second descriptor of the device, opened before the port makes it exclusive; it never reads.
int openObserver(const QString& device)
{
    return ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
}

// Nothing is left in the device for a reader: asking whether input waits moves what the driver
// still holds into the line discipline first.
bool deviceEmpty(int observer)
{
    pollfd p{observer, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

// How many bytes of data are missing from got, when got is data with one stretch left out and
// perhaps its end cut; -1 when it is anything else (bytes changed, added or out of order).
qsizetype missingStretch(const QByteArray& data, const QByteArray& got)
{
    qsizetype same = 0;
    while (same < got.size() && same < data.size() && got[same] == data[same])
        ++same;
    if (same < got.size() && data.indexOf(got.mid(same), same) < 0)
        return -1;
    return data.size() - got.size();
}

class QtSerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.path().isEmpty()) << "no pseudo-terminal";
        ASSERT_TRUE(port.open(pty.path(), 115200)) << port.errorString().toStdString();
    }

    test::PseudoTerminal pty;
    QtSerialPort port;
};

TEST_F(QtSerialPortTest, TakesTheDevicesBytesWhileNobodyReadsThePort)
{
    const QByteArray data = numberedLines(kMoreThanTheDeviceHolds);
    // Nobody calls readAll() until the device has been sent far more than it holds.
    ASSERT_TRUE(sendAll(pty.master(), data)) << "the device filled up: nothing took its bytes off it";
    const QByteArray got = readAtLeast(port, data.size());
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "the bytes came out of order";
    EXPECT_EQ(port.error(), PortError::None);
    EXPECT_TRUE(port.readAll().isEmpty());
}

TEST_F(QtSerialPortTest, AHangUpIsToldAfterEveryByteTakenBeforeIt)
{
    const std::size_t capacity = test::PseudoTerminal::capacity();
    ASSERT_GT(capacity, 0u);
    const QByteArray data = numberedLines(kMoreThanTheDeviceHolds);
    ASSERT_TRUE(sendAll(pty.master(), data)) << "the device filled up: nothing took its bytes off it";
    pty.closeMaster();

    // Only now is the port read, as a tick that was held up reads it.
    QByteArray got;
    ASSERT_TRUE(waitUntil(
                    [&] {
                        got += port.readAll();
                        return port.error() == PortError::ResourceLost;
                    },
                    20000)
                == WaitOutcome::Done)
        << "the hang-up was not told";
    EXPECT_FALSE(port.errorString().isEmpty());
    EXPECT_TRUE(port.readAll().isEmpty()) << "bytes came after the hang-up was told";
    // A hang-up drops what the device still held, and when bytes were still on their way from
    // its driver to its line discipline it drops them from the middle: what came is what was
    // sent, less one stretch and perhaps the end, never more than the device holds.
    const qsizetype missing = missingStretch(data, got);
    EXPECT_GE(missing, 0) << "what came is not what was sent less one stretch";
    EXPECT_LE(missing, static_cast<qsizetype>(capacity)) << got.size() << " of " << data.size();
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST_F(QtSerialPortTest, ClearInputDiscardsWhatCameBeforeAndNothingAfter)
{
    // Far more than the device holds: part of it is in the port's keeping, part in the device.
    ASSERT_TRUE(sendAll(pty.master(), numberedLines(kMoreThanTheDeviceHolds, 'O')));
    port.clearInput();
    const QByteArray fresh = numberedLines(200, 'N');
    ASSERT_TRUE(sendAll(pty.master(), fresh));
    const QByteArray got = readAtLeast(port, fresh.size());
    EXPECT_TRUE(got == fresh) << got.left(40).toStdString();
}

TEST_F(QtSerialPortTest, OpensAgainAfterClosingWithTheLineSettingsOnTheDevice)
{
    // A second descriptor of the device, opened before the port makes it exclusive: the line
    // settings are the device's, so it sees the port's.
    const int observer = openObserver(pty.path());
    ASSERT_GE(observer, 0);
    const auto speed = [observer] {
        termios t{};
        ::tcgetattr(observer, &t);
        return ::cfgetispeed(&t);
    };

    struct Round {
        int baud;
        speed_t speed;
    };
    const Round rounds[] = {{19200, B19200}, {115200, B115200}, {9600, B9600}, {19200, B19200}};
    int n = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.baud);
        port.close();
        EXPECT_FALSE(port.isOpen());
        EXPECT_TRUE(port.readAll().isEmpty());
        ASSERT_TRUE(port.open(pty.path(), r.baud)) << port.errorString().toStdString();
        EXPECT_EQ(speed(), r.speed);
        termios t{};
        ::tcgetattr(observer, &t);
        EXPECT_NE(t.c_cflag & CREAD, 0u) << "the receiver is off";
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "the line is not raw";

        // What the port had taken off the device and nobody read when it closed is not handed
        // on after it opens again.
        const QByteArray line = "round " + QByteArray::number(++n) + "\r\n";
        ASSERT_TRUE(sendAll(pty.master(), line));
        EXPECT_TRUE(readAtLeast(port, line.size()) == line) << "the last round's bytes came";
        ASSERT_TRUE(sendAll(pty.master(), "left over\r\n"));
        ASSERT_TRUE(waitUntil([&] { return deviceEmpty(observer); }, 20000) == WaitOutcome::Done);
    }
    ASSERT_TRUE(port.setBaudRate(57600));
    EXPECT_EQ(speed(), B57600);
    // What the port writes reaches the instrument's end.
    ASSERT_TRUE(port.write("ID\r"));
    QByteArray echoed;
    char b[64];
    ::fcntl(pty.master(), F_SETFL, ::fcntl(pty.master(), F_GETFL) | O_NONBLOCK);
    waitUntil(
        [&] {
            const ssize_t k = ::read(pty.master(), b, sizeof b);
            if (k > 0)
                echoed.append(b, k);
            return echoed.size() >= 3;
        },
        10000);
    EXPECT_EQ(echoed, QByteArray("ID\r"));
    ::close(observer);
}

TEST(QtSerialPortOpen, AMissingOrHeldDeviceFailsAsThePortSearchExpects)
{
    test::PseudoTerminal pty;
    ASSERT_FALSE(pty.path().isEmpty());
    QtSerialPort holder;
    ASSERT_TRUE(holder.open(pty.path(), 19200));
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("not-a-port"));
    {
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    struct Case {
        QString device;
        PortError error;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing")), PortError::NotFound},
        {pty.path(), PortError::Busy},
        {plainFile, PortError::Unsupported},
        {dir.path(), PortError::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.toStdString());
        QtSerialPort port;
        EXPECT_FALSE(port.open(c.device, 19200));
        EXPECT_EQ(port.error(), c.error) << port.errorString().toStdString();
        EXPECT_FALSE(port.errorString().isEmpty());
        EXPECT_FALSE(port.isOpen());
        EXPECT_TRUE(port.readAll().isEmpty());
        port.close();
    }
    // The holder is none the worse for the attempts.
    const QByteArray line = "still here\r\n";
    ASSERT_TRUE(sendAll(pty.master(), line));
    EXPECT_TRUE(readAtLeast(holder, line.size()) == line);
}

} // namespace qtserialport_test

// The serial port on a real device: a pseudo-terminal of the test, whose master end plays the
// instrument. The device's bytes are taken off it while nobody reads the port, and handed on in
// order and whole; a hang-up is told after every byte taken before it; clearing the input
// discards what came before and nothing after; the port opens again after closing, with the
// line settings on the device; a missing or held device fails as the port search expects; the
// line is never cooked while the port reads it; a name without its folder is under /dev; what
// nobody takes is kept up to a limit and the rest counted, and nothing after a loss is kept until
// what was kept has been taken.
#include "PseudoTerminal.h"
#include "foundation/Wait.h"
#include "link/QtSerialPort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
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

// ---- The line's first and last moments -------------------------------------------------------

// Whether this process has the device open for reading, that is whether the port's reader has
// its descriptor (the port writes through a descriptor of its own, opened for writing only).
bool readerOpen(const QByteArray& devicePath, ino_t deviceInode)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        char target[256];
        const QByteArray link = QByteArray("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n <= 0 || QByteArray(target, static_cast<qsizetype>(n)) != devicePath)
            continue;
        // The access mode and the file of that descriptor, read in one step.
        QFile info(QString::fromLatin1("/proc/self/fdinfo/") + QString::fromLatin1(e->d_name));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        int flags = -1;
        qulonglong inode = 0;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("flags:"))
                flags = line.mid(6).trimmed().toInt(nullptr, 8);
            else if (line.startsWith("ino:"))
                inode = line.mid(4).trimmed().toULongLong();
        }
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY && inode == deviceInode)
            found = true;
    }
    ::closedir(dir);
    return found;
}

// The port is opened and closed over and over on a line whose settings are cooked, with echo,
// as a port used before by a terminal is, and which the port's close puts back each time.
// Meanwhile a watcher looks at the line's settings from the instrument's end and at whether the
// port's reader has the device open. Each step of the cycles (opening, open, closing, closed)
// has its own number: the reader's descriptor opens at most once within an opening and closes
// at most once within a closing, so seeing it open before and after a look within one step
// means it was open during the look.
TEST(QtSerialPortLine, IsNeverCookedWhileThePortReadsIt)
{
    test::PseudoTerminal pty;
    ASSERT_FALSE(pty.path().isEmpty());
    const QByteArray path = QFile::encodeName(pty.path());
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    termios cooked{};
    ASSERT_EQ(::tcgetattr(pty.master(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    cooked.c_iflag |= ICRNL;
    cooked.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(::tcsetattr(pty.master(), TCSANOW, &cooked), 0);

    std::atomic<int> step{0};
    std::atomic<bool> stop{false};
    std::atomic<int> looksWhileReading{0};
    std::atomic<int> cookedWhileReading{0};
    std::atomic<int> looks{0};
    std::thread watcher([&] {
        for (; !stop.load(); ++looks) {
            const int before = step.load();
            const bool openBefore = readerOpen(path, st.st_ino);
            termios t{};
            const bool got = ::tcgetattr(pty.master(), &t) == 0;
            const bool openAfter = readerOpen(path, st.st_ino);
            if (step.load() != before || !openBefore || !openAfter || !got)
                continue;
            ++looksWhileReading;
            if ((t.c_lflag & (ICANON | ECHO)) != 0)
                ++cookedWhileReading;
        }
    });

    constexpr int kCycles = 300;
    QtSerialPort port;
    int opened = 0;
    for (int i = 0; i < kCycles; ++i) {
        ++step; // opening
        opened += port.open(pty.path(), 115200) ? 1 : 0;
        ++step; // open
        // The port stays open for a whole look of the watcher.
        const int target = looks.load() + 2;
        QElapsedTimer held;
        held.start();
        while (looks.load() < target && held.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++step; // closing
        port.close();
        ++step; // closed
    }
    stop = true;
    watcher.join();
    EXPECT_EQ(opened, kCycles) << port.errorString().toStdString();
    EXPECT_GT(looksWhileReading.load(), 0) << "the watcher never saw the reader's descriptor";
    EXPECT_EQ(cookedWhileReading.load(), 0) << "of " << looksWhileReading.load() << " looks";
    // The port's close puts the earlier settings back, as QSerialPort alone did.
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.master(), &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

// ---- Port names -----------------------------------------------------------------------------

// Runs in another current folder while it lives.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& path) : old_(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentFolder() { QDir::setCurrent(old_); }

private:
    QString old_;
};

// A port name written without its folder ("ttyUSB0" in the settings) is the device under /dev,
// as QSerialPort takes it; a file of that name in the current folder is never read.
TEST(QtSerialPortOpen, ANameWithoutItsFolderIsTheDeviceUnderDev)
{
    test::PseudoTerminal pty;
    ASSERT_TRUE(pty.path().startsWith(QStringLiteral("/dev/")));
    const QString name = pty.path().mid(5); // "pts/N"
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("pts")));
    {
        QFile impostor(dir.filePath(name));
        ASSERT_TRUE(impostor.open(QIODevice::WriteOnly));
        impostor.write("not the instrument\r\n");
    }
    CurrentFolder here(dir.path());

    QtSerialPort port;
    ASSERT_TRUE(port.open(name, 19200)) << port.errorString().toStdString();
    const QByteArray line = "the instrument\r\n";
    ASSERT_TRUE(sendAll(pty.master(), line));
    EXPECT_EQ(readAtLeast(port, line.size()).toStdString(), line.toStdString());
    port.close();
    // Without the file in the current folder it opens all the same.
    QFile::remove(dir.filePath(name));
    ASSERT_TRUE(port.open(name, 19200)) << port.errorString().toStdString();
    ASSERT_TRUE(sendAll(pty.master(), line));
    EXPECT_EQ(readAtLeast(port, line.size()).toStdString(), line.toStdString());
}

// ---- What nobody takes ----------------------------------------------------------------------

// Input that nobody takes is kept up to the limit, as a device that overruns keeps what it had:
// the bytes that came first are all handed on, those beyond the limit are dropped and counted,
// and once the keeping has been taken the line goes on as before. The test's limit is smaller
// than the port's own.
TEST(QtSerialPortInput, KeepsWhatNobodyTakesUpToTheLimitAndCountsTheRest)
{
    static_assert(QtSerialPort::kInputLimit >= 16 * 1024 * 1024 && QtSerialPort::kInputLimit <= 64 * 1024 * 1024);
    test::PseudoTerminal pty;
    ASSERT_FALSE(pty.path().isEmpty());
    const int observer = openObserver(pty.path());
    ASSERT_GE(observer, 0);
    constexpr qsizetype kLimit = 1024 * 1024;
    QtSerialPort port;
    port.setInputLimit(kLimit);
    ASSERT_TRUE(port.open(pty.path(), 115200)) << port.errorString().toStdString();

    const QByteArray data = numberedLines(kLimit + 3 * kMoreThanTheDeviceHolds);
    ASSERT_TRUE(sendAll(pty.master(), data)) << "the device filled up: nothing took its bytes off it";
    ASSERT_TRUE(waitUntil([&] { return deviceEmpty(observer); }, 60000) == WaitOutcome::Done);
    EXPECT_EQ(port.droppedInput(), data.size() - kLimit);
    EXPECT_EQ(port.droppedInputNoMemory(), 0) << "a full keeping was taken for want of memory";

    const QByteArray got = port.readAll();
    EXPECT_EQ(got.size(), kLimit);
    EXPECT_TRUE(got == data.left(kLimit)) << "the bytes kept are not the first ones";
    EXPECT_TRUE(port.lossFollowsRead());
    EXPECT_EQ(port.error(), PortError::None);

    const QByteArray fresh = numberedLines(200, 'N');
    ASSERT_TRUE(sendAll(pty.master(), fresh));
    EXPECT_TRUE(readAtLeast(port, fresh.size()) == fresh);
    EXPECT_FALSE(port.lossFollowsRead());
    // The count stands until it is reset, also over a close and an open.
    EXPECT_EQ(port.droppedInput(), data.size() - kLimit);
    port.close();
    ASSERT_TRUE(port.open(pty.path(), 115200));
    EXPECT_EQ(port.droppedInput(), data.size() - kLimit);
    port.resetDroppedInput();
    EXPECT_EQ(port.droppedInput(), 0);
    ::close(observer);
}

// When the system has no memory for the keeping to grow, the piece that did not fit is lost and
// counted, and nothing after it is kept until the keeping has been taken, even what would fit
// the room the keeping already has: what the tick takes is then the bytes before the loss and no
// fragment of what came after. Once taken, the line goes on as before.
TEST(QtSerialPortInput, KeepsNothingAfterAFailedGrowthUntilTheKeepingIsTaken)
{
    test::PseudoTerminal pty;
    ASSERT_FALSE(pty.path().isEmpty());
    const int observer = openObserver(pty.path());
    ASSERT_GE(observer, 0);
    // Fails the first growth asked for once armed, and lets every later one through.
    std::atomic<bool> armed{false};
    std::atomic<int> failed{0};
    QtSerialPort port;
    port.setGrowthHook([&](qsizetype) {
        if (armed.exchange(false)) {
            ++failed;
            throw std::bad_alloc();
        }
    });
    ASSERT_TRUE(port.open(pty.path(), 115200)) << port.errorString().toStdString();
    // Whatever the reader read it has also kept or counted once the lock is free.
    const auto settled = [&] {
        return waitUntil([&] { return deviceEmpty(observer); }, 60000) == WaitOutcome::Done
               && port.droppedInput() >= 0;
    };

    const QByteArray before = numberedLines(50 * 1024, 'A');
    ASSERT_TRUE(sendAll(pty.master(), before));
    ASSERT_TRUE(settled());
    armed = true;
    // Far more than the room the keeping has, so that it must grow while this is read, and
    // read in many pieces after the one that could not be kept.
    const QByteArray after = numberedLines(3 * kMoreThanTheDeviceHolds, 'B');
    ASSERT_TRUE(sendAll(pty.master(), after)) << "the device filled up: nothing took its bytes off it";
    ASSERT_TRUE(settled());
    ASSERT_EQ(failed.load(), 1) << "the keeping never had to grow";

    const QByteArray data = before + after;
    const QByteArray got = port.readAll();
    EXPECT_GE(got.size(), before.size());
    EXPECT_LT(got.size(), data.size());
    EXPECT_TRUE(got == data.left(got.size())) << "bytes from after the loss were kept: "
                                              << missingStretch(data, got) << " missing of " << data.size();
    EXPECT_EQ(port.droppedInput(), data.size() - got.size());
    // All of it lost for want of memory: the piece that could not be kept and what followed it.
    EXPECT_EQ(port.droppedInputNoMemory(), data.size() - got.size());
    EXPECT_TRUE(port.lossFollowsRead()) << "the loss after the bytes taken was not told";
    EXPECT_EQ(port.error(), PortError::None);

    const QByteArray fresh = numberedLines(200, 'N');
    ASSERT_TRUE(sendAll(pty.master(), fresh));
    EXPECT_TRUE(readAtLeast(port, fresh.size()) == fresh);
    EXPECT_FALSE(port.lossFollowsRead());
    EXPECT_EQ(port.droppedInput(), data.size() - got.size());
    ::close(observer);
}

// ---- Tables -----------------------------------------------------------------------------------

TEST(QtSerialPortNames, ANameIsTheDeviceQSerialPortOpens)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"},   {"ttyS1", "/dev/ttyS1"},   {"pts/3", "/dev/pts/3"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/tmp/line", "/tmp/line"}, {"./line", "./line"},
        {"../line", "../line"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(SerialDevicePath(QString::fromLatin1(name)), QString::fromLatin1(path)) << name;
}

// The numbers as QSerialPort maps them: a device the system refuses or someone holds is Busy,
// which the port search counts as present.
TEST(QtSerialPortErrors, ASystemErrorMeansWhatItMeansToQSerialPort)
{
    const std::pair<int, PortError> cases[] = {
        {ENOENT, PortError::NotFound},     {ENODEV, PortError::NotFound},
        {EACCES, PortError::Busy},         {EPERM, PortError::Busy},
        {EBUSY, PortError::Busy},          {EAGAIN, PortError::ResourceLost},
        {EIO, PortError::ResourceLost},    {EBADF, PortError::ResourceLost},
        {EINVAL, PortError::Unsupported},  {ENOTTY, PortError::Unsupported},
        {EISDIR, PortError::Other},        {ENXIO, PortError::Other},
        {EMFILE, PortError::Other},
    };
    for (const auto& [errnum, error] : cases)
        EXPECT_EQ(PortErrorFromErrno(errnum), error) << errnum << " " << std::strerror(errnum);
}

} // namespace qtserialport_test

#include "link/QtSerialPort.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace qm {

SerialPort::~SerialPort() = default;
SerialPortFactory::~SerialPortFactory() = default;

namespace {

class QtSerialPortFactory : public SerialPortFactory {
public:
    std::unique_ptr<SerialPort> create() override { return std::make_unique<QtSerialPort>(); }
};

SerialPortFactory* gFactory = nullptr;

PortError fromQt(QSerialPort::SerialPortError e)
{
    switch (e) {
    case QSerialPort::NoError: return PortError::None;
    case QSerialPort::DeviceNotFoundError: return PortError::NotFound;
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError: return PortError::Busy;
    case QSerialPort::UnsupportedOperationError: return PortError::Unsupported;
    case QSerialPort::ResourceError: return PortError::ResourceLost;
    case QSerialPort::WriteError: return PortError::Write;
    default: return PortError::Other;
    }
}

// The error QSerialPort makes of a failed system call's number.
QSerialPort::SerialPortError qtErrorOf(int e)
{
    switch (e) {
    case ENODEV:
    case ENOENT: return QSerialPort::DeviceNotFoundError;
    case EACCES:
    case EBUSY:
    case EPERM: return QSerialPort::PermissionError;
    case EAGAIN:
    case EIO:
    case EBADF: return QSerialPort::ResourceError;
    case EINVAL:
    case ENOTTY: return QSerialPort::UnsupportedOperationError;
    default: return QSerialPort::UnknownError;
    }
}

} // namespace

QString SerialDevicePath(const QString& portName)
{
    if (portName.startsWith(QLatin1Char('/')) || portName.startsWith(QLatin1String("./"))
        || portName.startsWith(QLatin1String("../")))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

PortError PortErrorFromErrno(int errnum) { return fromQt(qtErrorOf(errnum)); }

SerialPortFactory& serialPortFactory()
{
    static QtSerialPortFactory qtFactory;
    return gFactory ? *gFactory : qtFactory;
}

void setSerialPortFactory(SerialPortFactory* factory) { gFactory = factory; }

QtSerialPort::QtSerialPort() = default;
QtSerialPort::~QtSerialPort() { close(); }

void QtSerialPort::takeError()
{
    error_ = fromQt(port_.error());
    errorText_ = port_.errorString();
}

void QtSerialPort::failOpen(int errnum)
{
    error_ = PortErrorFromErrno(errnum);
    errorText_ = qt_error_string(errnum);
}

// A device that went away (USB adapter unplugged, the other end of a pseudo-terminal closed)
// hangs the line up, or its path disappears. A write to it may fail with an error that would
// otherwise look like a passing fault.
bool QtSerialPort::deviceGone() const
{
    {
        std::lock_guard lock(mutex_);
        if (hungUp_)
            return true;
    }
    return !device_.isEmpty() && !QFileInfo::exists(device_);
}

// QSerialPort makes the device exclusive once it has it open, after which a second open is
// refused to all but the superuser: that is lifted for the moment the reader's descriptor takes
// to open, and put back at once. The reader reads the very file QSerialPort opened, not another
// one put under its name meanwhile.
int QtSerialPort::openReader()
{
    const int writer = static_cast<int>(port_.handle());
    int exclusive = 1;
#ifdef TIOCGEXCL
    if (::ioctl(writer, TIOCGEXCL, &exclusive) != 0)
        exclusive = 1;
#endif
    if (exclusive != 0)
        ::ioctl(writer, TIOCNXCL);
    int fd = ::open(QFile::encodeName(device_).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int e = errno;
    if (exclusive != 0)
        ::ioctl(writer, TIOCEXCL);
    struct stat reader {};
    struct stat written {};
    if (fd >= 0 && ::fstat(fd, &reader) == 0 && ::fstat(writer, &written) == 0
        && (reader.st_dev != written.st_dev || reader.st_ino != written.st_ino)) {
        ::close(fd);
        fd = -1;
        e = ENODEV;
    }
    errno = e;
    return fd;
}

bool QtSerialPort::open(const QString& device, int baud)
{
    close();
    error_ = PortError::None;
    errorText_.clear();
    device_ = SerialDevicePath(device);

    // QSerialPort opens the device first and makes the line raw; only then does the reader's
    // descriptor open, so that the line is never read (nor echoes what the instrument sends)
    // in the settings it had before. Line settings belong to the device, so the ones
    // QSerialPort makes on its own descriptor hold for the reader's too.
    port_.setPortName(device_);
    // No flow control and no modem lines: the instruments use three wires.
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.setBaudRate(baud) || !port_.open(QIODevice::WriteOnly)) {
        takeError();
        if (error_ == PortError::None)
            error_ = PortError::Other;
        port_.clearError();
        return false;
    }
    // Settings set before open may not reach some drivers; set the rate again on the open port.
    port_.setBaudRate(baud);

    readFd_ = openReader();
    if (readFd_ < 0) {
        const int e = errno;
        close();
        failOpen(e);
        return false;
    }
    // QSerialPort switches the receiver on only for a port it opens for reading.
    termios tio{};
    if (::tcgetattr(readFd_, &tio) == 0 && (tio.c_cflag & CREAD) == 0) {
        tio.c_cflag |= CREAD;
        ::tcsetattr(readFd_, TCSANOW, &tio);
    }

    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        const int e = errno;
        close();
        failOpen(e);
        return false;
    }
    try {
        reader_ = std::thread([this] { readLoop(); });
    } catch (const std::system_error& e) {
        close();
        error_ = PortError::Other;
        errorText_ = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

void QtSerialPort::close()
{
    if (reader_.joinable()) {
        const uint64_t one = 1;
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        reader_.join();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    // The reader's descriptor goes before QSerialPort puts back the settings it found, which
    // on a port used before are cooked, with echo.
    if (readFd_ >= 0) {
        ::close(readFd_);
        readFd_ = -1;
    }
    if (port_.isOpen())
        port_.close();
    std::lock_guard lock(mutex_);
    received_.clear();
    lost_ = false;
    hungUp_ = false;
    hangUpErrno_ = 0;
}

bool QtSerialPort::isOpen() const { return port_.isOpen(); }

bool QtSerialPort::setBaudRate(int baud)
{
    if (!port_.setBaudRate(baud)) {
        takeError();
        port_.clearError();
        return false;
    }
    return true;
}

void QtSerialPort::keep(const char* bytes, qsizetype size)
{
    // Once bytes are lost nothing more is kept until the tick has taken the keeping: what it
    // takes then ends where the loss began, and never goes on with bytes from after the loss as
    // though they had followed.
    const qsizetype room = lost_ ? 0 : std::max<qsizetype>(inputLimit_ - received_.size(), 0);
    qsizetype kept = std::min(size, room);
    bool noMemory = false;
    if (kept > 0) {
        try {
            const qsizetype needed = received_.size() + kept;
            if (needed > received_.capacity()) {
                // Doubling, as an append would, but near the limit to the limit and no further.
                const qsizetype capacity = std::min(std::max(needed, 2 * received_.capacity()), inputLimit_);
                if (growthHook_)
                    growthHook_(capacity);
                received_.reserve(capacity);
            }
            received_.append(bytes, kept);
        } catch (const std::bad_alloc&) {
            // The system has no room for them: lost and counted, and the reader goes on.
            kept = 0;
            noMemory = true;
        }
    }
    if (kept < size) {
        // What is lost after a loss until the tick takes the keeping is lost for the same reason.
        if (!lost_)
            lostForMemory_ = noMemory;
        dropped_ += size - kept;
        if (lostForMemory_)
            droppedNoMemory_ += size - kept;
        lost_ = true;
    }
}

bool QtSerialPort::drain()
{
    char chunk[16384];
    for (;;) {
        // Read and kept in one step under the lock, so that clearInput() sees a byte either
        // still in the device or already in the buffer, and discards it in both.
        std::lock_guard lock(mutex_);
        const ssize_t n = ::read(readFd_, chunk, sizeof chunk);
        if (n > 0) {
            // Beyond the limit the device is still read, so that the newest bytes are the ones
            // lost (and counted) rather than held up in the device until it drops them itself.
            keep(chunk, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A raw line with no minimum count answers 0 rather than EAGAIN when nothing waits.
        if (n == 0 || errno == EAGAIN)
            return true;
        hungUp_ = true;
        hangUpErrno_ = errno;
        return false;
    }
}

void QtSerialPort::readLoop()
{
    for (;;) {
        pollfd fds[2] = {{readFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::lock_guard lock(mutex_);
            hungUp_ = true;
            hangUpErrno_ = errno;
            return;
        }
        if (fds[1].revents != 0)
            return;
        const short events = fds[0].revents;
        if (events == 0)
            continue;
        if (!drain())
            return;
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // Hung up: what it held has just been taken, and nothing more will come.
            std::lock_guard lock(mutex_);
            hungUp_ = true;
            return;
        }
    }
}

QByteArray QtSerialPort::readAll()
{
    lossFollowsRead_ = false;
    if (!port_.isOpen())
        return {};
    QByteArray bytes;
    bool gone = false;
    int why = 0;
    {
        std::lock_guard lock(mutex_);
        bytes.swap(received_);
        lossFollowsRead_ = lost_;
        lost_ = false;
        gone = hungUp_;
        why = hangUpErrno_;
    }
    // The loss is told with the last bytes the device sent before it: the tick handles them
    // first, and then closes the port.
    if (gone) {
        error_ = PortError::ResourceLost;
        errorText_ = why != 0 ? qt_error_string(why) : QStringLiteral("the device is gone");
        port_.clearError();
        return bytes;
    }
    if (port_.error() != QSerialPort::NoError && port_.error() != QSerialPort::TimeoutError) {
        takeError();
        if (error_ != PortError::ResourceLost && deviceGone()) {
            error_ = PortError::ResourceLost;
            errorText_ = QStringLiteral("the device is gone");
        }
        port_.clearError();
    }
    return bytes;
}

void QtSerialPort::clearInput()
{
    if (!port_.isOpen())
        return;
    std::lock_guard lock(mutex_);
    ::tcflush(readFd_, TCIFLUSH);
    received_.clear();
    lost_ = false;
}

bool QtSerialPort::write(const QByteArray& bytes)
{
    if (!port_.isOpen())
        return false;
    if (port_.write(bytes) != bytes.size()) {
        takeError();
        port_.clearError();
        return false;
    }
    port_.waitForBytesWritten(0);
    return true;
}

qint64 QtSerialPort::bytesToWrite() const { return port_.bytesToWrite(); }

bool QtSerialPort::setBreakEnabled(bool on)
{
    if (!port_.setBreakEnabled(on)) {
        takeError();
        port_.clearError();
        return false;
    }
    return true;
}

qint64 QtSerialPort::droppedInput() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

qint64 QtSerialPort::droppedInputNoMemory() const
{
    std::lock_guard lock(mutex_);
    return droppedNoMemory_;
}

void QtSerialPort::resetDroppedInput()
{
    std::lock_guard lock(mutex_);
    dropped_ = 0;
    droppedNoMemory_ = 0;
}

PortError QtSerialPort::error() const { return error_; }
QString QtSerialPort::errorString() const { return errorText_; }

} // namespace qm

#pragma once
// A pseudo-terminal of the test process: its slave is a real /dev/pts/N, a character device the
// system's serial-port listing does not show, as a simulator's line is.
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace qm::test {

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd_ >= 0 && ::grantpt(fd_) == 0 && ::unlockpt(fd_) == 0) {
            if (const char* name = ::ptsname(fd_))
                path_ = QString::fromLocal8Bit(name);
        }
    }
    ~PseudoTerminal()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // "/dev/pts/N"; empty when no pseudo-terminal could be had.
    const QString& path() const { return path_; }
    // The instrument's end: what is written here arrives at the slave.
    int master() const { return fd_; }
    // The instrument's end goes away: the slave hangs up.
    void closeMaster()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // How many bytes a pseudo-terminal of this machine holds for a reader that does not read:
    // what its master end takes before it refuses more (some 20 KB on Linux); 0 when none could
    // be had.
    static std::size_t capacity()
    {
        PseudoTerminal pty;
        if (pty.path().isEmpty())
            return 0;
        const int slave = ::open(pty.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::fcntl(pty.fd_, F_SETFL, ::fcntl(pty.fd_, F_GETFL) | O_NONBLOCK);
        const std::string chunk(256, 'x');
        std::size_t held = 0;
        // The line discipline takes bytes from the driver's buffer a moment later: full is when
        // no more has gone in for a while.
        for (int refused = 0; refused < 10;) {
            const ssize_t n = ::write(pty.fd_, chunk.data(), chunk.size());
            if (n > 0) {
                held += static_cast<std::size_t>(n);
                refused = 0;
            } else {
                ++refused;
                pollfd p{pty.fd_, POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
        }
        ::close(slave);
        return held;
    }

private:
    int fd_ = -1;
    QString path_;
};

} // namespace qm::test

#pragma once
// A pseudo-terminal of the test process: its slave is a real /dev/pts/N, a character device the
// system's serial-port listing does not show, as a simulator's line is.
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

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

private:
    int fd_ = -1;
    QString path_;
};

} // namespace qm::test

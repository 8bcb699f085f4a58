#pragma once
// The application's end of a simulator's line in the simulator's own tests: a pseudo-terminal
// opened raw at 19200 baud, written whole or a character a tick, read for a while or up to a
// line, with the simulator run in between.
#include "InstrumentSimulator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace qmsim::test {

// A line's end as the application sets it: raw, 19200 baud.
inline void makeRaw(int fd)
{
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B19200);
    ::cfsetospeed(&t, B19200);
    ::tcsetattr(fd, TCSANOW, &t);
}

class Line {
public:
    explicit Line(InstrumentSimulator& sim) : sim_(sim)
    {
        fd_ = ::open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        makeRaw(fd_);
    }
    ~Line()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // One character at a time with the simulator running in between, as the application's
    // timer writes to the instruments that take one character a tick.
    void type(const std::string& s)
    {
        for (char c : s) {
            while (::write(fd_, &c, 1) != 1)
                sim_.pump(1);
            sim_.pump(1);
        }
    }
    void write(const std::string& s)
    {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else
                sim_.pump(1);
        }
        sim_.pump(0);
    }
    // Everything received until a whole line containing marker has arrived.
    std::string readThroughLine(const std::string& marker, int timeoutMs = 2000)
    {
        sim_.runUntil(
            [&] {
                drain();
                const size_t m = buf_.find(marker);
                return m != std::string::npos && buf_.find("\r\n", m) != std::string::npos;
            },
            timeoutMs);
        drain();
        std::string out;
        out.swap(buf_);
        return out;
    }
    std::string readFor(int ms)
    {
        sim_.runFor(ms);
        drain();
        std::string out;
        out.swap(buf_);
        return out;
    }

private:
    void drain()
    {
        char b[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, b, sizeof b);
            if (n <= 0)
                break;
            buf_.append(b, static_cast<size_t>(n));
        }
    }
    InstrumentSimulator& sim_;
    int fd_ = -1;
    std::string buf_;
};

} // namespace qmsim::test

#pragma once
// The application's end of a simulator's line in the simulator's own tests: a pseudo-terminal
// opened raw at 19200 baud, written whole or a character a tick, read for a while or up to a
// line, with the simulator run in between.
#include "InstrumentSimulator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace qmsim::test {

// A line's end as the application sets it: raw, at 9600, 19200 (the default) or 115200 baud.
inline void makeRaw(int fd, int baud = 19200)
{
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    const speed_t s = baud == 115200 ? B115200 : baud == 9600 ? B9600 : B19200;
    ::cfsetispeed(&t, s);
    ::cfsetospeed(&t, s);
    ::tcsetattr(fd, TCSANOW, &t);
}

// What arrives on fd until the text holds `until` (or timeoutMs passes without anything).
inline std::string readUntil(int fd, const std::string& until, int timeoutMs = 2000)
{
    std::string text;
    pollfd q{fd, POLLIN, 0};
    while (text.find(until) == std::string::npos && ::poll(&q, 1, timeoutMs) > 0) {
        char b[256];
        const ssize_t n = ::read(fd, b, sizeof b);
        if (n <= 0)
            break;
        text.append(b, static_cast<size_t>(n));
    }
    return text;
}

class Line {
public:
    explicit Line(InstrumentSimulator& sim, int baud = 19200) : sim_(sim)
    {
        fd_ = ::open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        makeRaw(fd_, baud);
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
        return readThrough(marker, timeoutMs);
    }
    // Everything received until the text holds `want` and a line end after it.
    std::string readThrough(const std::string& want, int timeoutMs = 3000)
    {
        sim_.runUntil(
            [&] {
                drain();
                const size_t at = buf_.find(want);
                return at != std::string::npos && buf_.find('\n', at) != std::string::npos;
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

// The simulator program itself as a child process, its control input on a pipe; the first line
// of its output, read on starting, is its device path.
class SimChild {
public:
    explicit SimChild(const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (::pipe(in) != 0)
            return;
        if (::pipe(out) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(in[0], STDIN_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1]})
                ::close(fd);
            std::vector<char*> argv{const_cast<char*>("instrument-sim")};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(INSTRUMENT_SIM_EXE, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
        if (pid_ > 0)
            device_ = readLine();
    }
    ~SimChild()
    {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_})
            if (fd >= 0)
                ::close(fd);
    }
    SimChild(const SimChild&) = delete;
    SimChild& operator=(const SimChild&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& device() const { return device_; }
    // Writes control commands; false when they did not all go.
    bool control(const std::string& text)
    {
        return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // One line of its output, without the line end ("" when none came in time).
    std::string readLine(int timeoutMs = 3000)
    {
        std::string text;
        char ch;
        pollfd p{out_, POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) > 0 && ::read(out_, &ch, 1) == 1 && ch != '\n')
            text += ch;
        return text;
    }
    // Its device opened raw, as the application opens it; -1 when it cannot be opened.
    int openLine() const
    {
        const int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
        if (fd >= 0)
            makeRaw(fd);
        return fd;
    }
    // Ends it with "quit" (or a signal), and gives its wait status.
    int end(int signal = 0)
    {
        if (signal != 0)
            ::kill(pid_, signal);
        else
            control("quit\n");
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string device_;
    bool ended_ = false;
};

} // namespace qmsim::test

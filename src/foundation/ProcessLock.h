#pragma once

#include <QString>

#include <functional>
#include <memory>

class QLockFile;

namespace qm {

// A lock file held for as long as the process that took it lives: a recording or a run may hold
// one for days. What holds it is the system's lock on the file kept open by this object, which
// the system lets go of when the process ends, however it ends; what the file says is never
// asked. So a lock whose program has gone is taken over whatever its file holds (nothing, a
// start killed halfway through writing it, another process's number), and one a running
// program holds is never taken, whatever its file holds either. The lock files of earlier
// versions (Qt's QLockFile) hold the same system lock while their program runs, so a copy of
// an earlier version still running keeps its locks; the file tells the process number in their
// form, for an earlier version to read and for people looking.
//
// Where the file system has no lock service (a network home whose lock service does not
// answer), the file is all there is: it is made whole under its name in one step that only one
// taker can make (the name then taken), and a lock is held when it was written on another
// machine (a shared home) or before this machine last started, whatever its number, since that
// number says nothing of the processes here; one written here since then is held while its
// process runs, and removed and made afresh by the next taker once it has gone. A lock that
// ends before the machine's name (a start killed as it wrote, an early version's) is judged by
// its number alone.
//
// The file is made readable and writable by this user alone, as the files it guards are, and is
// removed when the lock is given up. A link in its place is not followed.
class ProcessLock {
public:
    explicit ProcessLock(const QString& path);
    // Gives the lock up.
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Takes the lock without waiting. False when a running program (this one included, through
    // another object) holds it, heldElsewhere() then true, or when its file cannot be made or
    // opened, error() then the system's error number.
    bool tryLock();
    // Gives the lock up and removes its file; nothing when it is not held. A process made by
    // fork() from the holder only lets go of its own descriptor: the file stays the holder's.
    void unlock();
    bool isLocked() const { return fd_ >= 0; }
    // After a tryLock that failed: whether a running program holds the lock.
    bool heldElsewhere() const { return heldElsewhere_; }
    int error() const { return error_; }
    const QString& fileName() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
    long long holder_ = 0;
    bool withoutLockService_ = false;
    bool heldElsewhere_ = false;
    int error_ = 0;
#ifndef Q_OS_UNIX
    std::unique_ptr<QLockFile> fallback_;
#endif
};

// The steps of taking a lock, in order, for tests that stop a process between them.
enum class LockStep {
    Opened,   // the file is open (made empty when it was not there)
    Locked,   // the system's lock is held, not yet known to be on the file under the name
    Emptied,  // what the file held is gone
    Written,  // the process number is written
    Closed,   // the file is closed to others: the lock is taken
};
// Called after each step of every lock taken from now on; an empty function ends that.
void SetLockStepHook(std::function<void(LockStep)> hook);
// For tests: stands in for the system's lock call on each file opened from now on, returning 0
// or -1 with errno set, as a file system without a lock service does; an empty function ends that.
// Either way, what file systems were seen to offer is forgotten.
void SetFileLockCall(std::function<int(int fd)> call);

}  // namespace qm

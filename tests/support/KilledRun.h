#pragma once
// A step of work run in a child process that is killed (SIGKILL) at its step-th save step, as a
// program killed at that moment is.
#include "datafiles/SaveJournal.h"

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace qm::test {

// What became of the child: killed at the step, or ended by itself (true from work: done).
enum class KilledRun { Killed, Done, Failed };

inline KilledRun runKilledAtSaveStep(int step, const std::function<bool()>& work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return KilledRun::Failed;
    if (child == 0) {
        int seen = 0;
        SetSaveStepHook([&seen, step] {
            if (++seen == step)
                ::kill(::getpid(), SIGKILL);
        });
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return KilledRun::Failed;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return KilledRun::Killed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? KilledRun::Done : KilledRun::Failed;
}

} // namespace qm::test

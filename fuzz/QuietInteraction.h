#pragma once
// The fuzz targets answer every message and question through a scripted interaction, installed
// once for the whole run: a real one would block on the first message box.
#include "foundation/ScriptedInteraction.h"

namespace qm::fuzzing {

inline ScriptedInteraction& quietInteraction()
{
    // Never destroyed: the interaction stays installed until the process ends.
    static ScriptedInteraction* ui = [] {
        auto* s = new ScriptedInteraction;
        s->install();
        return s;
    }();
    return *ui;
}

// The interaction of one input, installed while it lives: its messages and the answers queued
// for it end with the input. An input that leaves allocations behind makes libFuzzer run it
// again under the leak checker, which costs far more than the input itself.
class InputInteraction : public ScriptedInteraction {
public:
    InputInteraction() { install(); }
    ~InputInteraction() override { quietInteraction().install(); }
};

} // namespace qm::fuzzing

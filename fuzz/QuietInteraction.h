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

} // namespace qm::fuzzing

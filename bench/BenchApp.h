#pragma once
// The application a drawing benchmark needs: offscreen unless a platform was asked for, made
// once and never destroyed (a QApplication torn down among the exit-time statics crashes).
#include "foundation/MemoryReuse.h"

#include <QApplication>

inline QApplication* BenchApp(const char* programName)
{
    static int argc = 1;
    static char name[64];
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = [programName] {
        // As the programs do: what is timed is what they would do.
        qm::KeepFreedMemoryForReuse();
        qstrncpy(name, programName, sizeof name);
        return new QApplication(argc, argv);
    }();
    return a;
}

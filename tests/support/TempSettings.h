#pragma once
// Points the program's settings store at a fresh temporary folder for the life of a test, and
// the per-user state folder (where recordings not yet saved live by default) inside it, so that
// no test writes into the home folder of whoever runs it.
#include "foundation/Settings.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

namespace qm::test {

class TempSettings {
public:
    TempSettings()
        : hadStateHome_(qEnvironmentVariableIsSet("XDG_STATE_HOME")), stateHome_(qgetenv("XDG_STATE_HOME"))
    {
        SetSettingsFolder(dir_.path());
        qputenv("XDG_STATE_HOME", (dir_.path() + QStringLiteral("/state")).toLocal8Bit());
    }
    ~TempSettings()
    {
        SetSettingsFolder(QString());
        if (hadStateHome_)
            qputenv("XDG_STATE_HOME", stateHome_);
        else
            qunsetenv("XDG_STATE_HOME");
    }
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool hadStateHome_;
    QByteArray stateHome_;
};

} // namespace qm::test

#pragma once
// Points the program's settings store at a fresh temporary folder for the life of a test.
#include "foundation/Settings.h"

#include <QTemporaryDir>

namespace qm::test {

class TempSettings {
public:
    TempSettings() { SetSettingsFolder(dir_.path()); }
    ~TempSettings() { SetSettingsFolder(QString()); }
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

} // namespace qm::test

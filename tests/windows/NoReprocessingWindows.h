#pragma once
// Reprocessing's view of the data windows when none is open.
#include "windows/Reprocessing.h"

#include <QString>

namespace qm::test {

class NoReprocessingWindows : public ReprocessingWindows {
public:
    bool inUse(int) const override { return false; }
    QString caption(int) const override { return {}; }
    void reloadRawFile(int, const QString&) override {}
};

} // namespace qm::test

/*
 * Adapts the window manager's slots to the interface reprocessing works with, looking the window
 * up afresh on each call so that no window pointer is kept between calls.
 */
#include "windows/ProgramWindows.h"

#include "windows/WindowManager.h"

namespace qm {

namespace {

class ManagerWindows final : public ReprocessingWindows {
public:
    bool inUse(int slot) const override;
    QString caption(int slot) const override;
    void reloadRawFile(int slot, const QString& path) override;
};

} // namespace

bool ManagerWindows::inUse(int slot) const { return windowManager().WindowInUse(slot); }

QString ManagerWindows::caption(int slot) const
{
    const DataWindowController* w = windowManager().window(slot);
    // A slot without a window gives an empty caption.
    return w ? w->Caption : QString();
}

// The window reads its own raw file again, as its sigma switch does.
void ManagerWindows::reloadRawFile(int slot, const QString&)
{
    if (DataWindowController* w = windowManager().window(slot))
        w->reloadRawFile();
}

ReprocessingWindows& programWindows()
{
    // Built on the first call and shared by all callers; it holds no state of its own.
    static ManagerWindows windows;
    return windows;
}

} // namespace qm

#pragma once
// Data windows on the platform the test runs on (offscreen, or a real display under a window
// manager): fresh links, the real data window views, a scripted operator and settings of the
// test's own; every window goes again at the end. A test derives from DataWindowFixture and
// opens windows with open().
#include "TempSettings.h"
#include "foundation/ScriptedInteraction.h"
#include "link/WindowLink.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMargins>
#include <QRect>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace qm::test {

// The frame the window manager drew around a shown window (none until it has framed it).
inline QMargins frameOf(const QWidget* w)
{
    return w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
}

// Until the window manager has framed a shown window, Qt does not know its frame.
inline void waitForFrame(QWidget* w)
{
    (void)QTest::qWaitFor([w] { return !frameOf(w).isNull(); }, 5000);
    QCoreApplication::processEvents();
}

// What the operator sees of a shown window: its client area in its frame.
inline QRect outer(const QWidget* w)
{
    return w->geometry().marginsAdded(frameOf(w));
}

class DataWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
        ui.install();
        InstallDataWindows(windowManager());
        windowManager().endProgram = [this] { ++programEnds; };
    }
    void TearDown() override
    {
        windowManager().discardAll();
        windowManager().makeView = {};
        windowManager().endProgram = {};
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int s = 0; s < kRecordSlots; ++s)
            ResetLink(s);
    }

    // A new data window in the first free slot, shown; nullptr when all six are open. With
    // framed, it is returned once the window manager has framed it.
    DataWindow* open(bool framed = false)
    {
        const int slot = windowManager().AllocateWindow();
        if (slot < 0)
            return nullptr;
        windowManager().showWindow(slot);
        auto* w = dynamic_cast<DataWindow*>(&windowManager().window(slot)->view());
        if (w && framed)
            waitForFrame(w);
        return w;
    }

    TempSettings settings;
    ScriptedInteraction ui;
    int programEnds = 0;
};

} // namespace qm::test

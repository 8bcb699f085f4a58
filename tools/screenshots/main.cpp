// Saves a PNG of each registered window: screenshots <output folder> [shot names...]
// Run it on a real X server (Xvfb) so that fonts and styles are those a person would see;
// QT_SCALE_FACTOR=2 gives the 200% pictures.
//
//     screenshots --check [shot names...]
//
// saves nothing: it shows each window as the program would, under the window manager the
// display has, and reports every window whose frame reaches past the screen or whose labels,
// buttons and fields lie on each other, are cut off or share an Alt key (LayoutCheck.h); it
// fails when any does.
#include "LayoutCheck.h"
#include "Screenshots.h"

#include "foundation/gui/WindowPersistence.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWindow>

#include <cstdio>
#include <vector>

namespace qmshots {

namespace {
std::vector<Shot>& catalogue()
{
    static std::vector<Shot> shots;
    return shots;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}
// Lets the window manager frame a shown window (and the program place it again with its
// frame), then a little longer for what that moves.
void settleFramed(QWidget* w)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000 && w->isVisible() && w->windowHandle() && w->windowHandle()->frameMargins().isNull())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    settle(300);
}

// The program's windows shown now: the shot's own and any it opened beside it.
QList<QWidget*> shownWindows()
{
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && (type == Qt::Window || type == Qt::Dialog))
            out << w;
    }
    return out;
}

QString titleOf(const QWidget* w)
{
    return w->windowTitle().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->windowTitle();
}

int check(const QStringList& wanted)
{
    // The check must see faults where there are some.
    {
        QWidget* faulty = MakeFaultyWindow();
        faulty->show();
        settleFramed(faulty);
        const QStringList found = LayoutFaults(faulty);
        delete faulty;
        if (found.size() != kFaultyWindowFaults) {
            std::fprintf(stderr, "The layout check found %d faults in a window with %d:\n  %s\n", int(found.size()),
                         kFaultyWindowFaults, qPrintable(found.join(QStringLiteral("\n  "))));
            return 1;
        }
    }
    int checked = 0;
    int faulty = 0;
    for (const Shot& shot : catalogue()) {
        if (!wanted.isEmpty() && !wanted.contains(shot.name))
            continue;
        QWidget* w = shot.make();
        if (!w) {
            std::printf("%s: nothing to show\n", qPrintable(shot.name));
            ++faulty;
            continue;
        }
        w->show();
        w->raise();
        settleFramed(w);
        QStringList faults;
        for (QWidget* shown : shownWindows())
            for (const QString& f : LayoutFaults(shown))
                faults << titleOf(shown) + QStringLiteral(": ") + f;
        ++checked;
        if (!faults.isEmpty()) {
            ++faulty;
            std::printf("%s:\n  %s\n", qPrintable(shot.name), qPrintable(faults.join(QStringLiteral("\n  "))));
        }
        std::fflush(stdout);
        w->hide();
        delete w;
        settle(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("%d windows checked at scale %s, %d with faults\n", checked,
                qPrintable(qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"))), faulty);
    return faulty == 0 && checked > 0 ? 0 : 1;
}

} // namespace

void registerShot(const QString& name, std::function<QWidget*()> make)
{
    catalogue().push_back({name, std::move(make)});
}

} // namespace qmshots

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() >= 2 && args[1] == QLatin1String("--check")) {
        // As the program does: every window held wholly on the screen when it shows.
        qm::KeepEveryWindowOnScreen();
        return qmshots::check(args.mid(2));
    }
    if (args.size() < 2) {
        std::fputs("usage: screenshots <output folder> [shot names...]\n       screenshots --check [shot names...]\n", stderr);
        return 2;
    }
    const QDir out(args[1]);
    QDir().mkpath(out.path());
    const QStringList wanted = args.mid(2);
    const QString suffix = qEnvironmentVariable("QM_SHOT_SUFFIX");
    int failures = 0;
    for (const qmshots::Shot& shot : qmshots::catalogue()) {
        if (!wanted.isEmpty() && !wanted.contains(shot.name))
            continue;
        QWidget* w = shot.make();
        if (!w) {
            std::fprintf(stderr, "%s: nothing to show\n", qPrintable(shot.name));
            ++failures;
            continue;
        }
        w->show();
        w->raise();
        qmshots::settle(300);
        const QString file = out.filePath(shot.name + suffix + QStringLiteral(".png"));
        if (!w->grab().save(file)) {
            std::fprintf(stderr, "%s: could not write %s\n", qPrintable(shot.name), qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        w->hide();
        delete w;
        qmshots::settle(50);
        // What a shot handed to deleteLater goes now, while the application is still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return failures == 0 ? 0 : 1;
}

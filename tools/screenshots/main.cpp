// Saves a PNG of each registered window: screenshots <output folder> [shot names...]
// Run it on a real X server (Xvfb) so that fonts and styles are those a person would see;
// QT_SCALE_FACTOR=2 gives the 200% pictures.
#include "Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>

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
    if (args.size() < 2) {
        std::fputs("usage: screenshots <output folder> [shot names...]\n", stderr);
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

#pragma once
// Opening a document, folder or link with the desktop's opener (xdg-open), as a double click in
// the file browser would, and telling the operator when that cannot be done: no opener is
// installed, or the opener says it could not open the target. The opener runs on its own; its
// end is watched without waiting for it, and a failure is told in the error window once it is
// known. An opener that stays for as long as the document is open (some desktops run the viewer
// under it) is left running, also when the program ends.
#include <QObject>
#include <QString>

#include <vector>

class QProcess;

namespace qm {

class DesktopOpener : public QObject {
public:
    // The program's opener, made on first use and kept for the whole run.
    static DesktopOpener& instance();

    // The opener: a command looked up on the PATH or a path to a program (tests point it at a
    // script of their own).
    QString program = QStringLiteral("xdg-open");

    // Starts the opener on the target (a file or folder path, or a web or mail address). False,
    // with the message shown, when there is no opener to start.
    bool open(const QString& target);

    // How many openers started here are still running.
    int running() const { return static_cast<int>(running_.size()); }
    // Lets every opener end (tests), up to msecs each, and shows what their ends tell.
    void waitForOpeners(int msecs);

    // The target as the operator knows it: a file or folder as its path, anything else as given.
    static QString TargetName(const QString& target);
    // "The desktop could not open ..." with the reason: no opener (the program that was looked
    // for, if any), or the opener's exit code (crashed: it did not end normally).
    static QString NoOpenerMessage(const QString& target, const QString& program);
    static QString OpenerFailedMessage(const QString& target, const QString& program, int exitCode, bool crashed);

private:
    void ended(QProcess* p, const QString& target, int exitCode, bool crashed);
    void report(const QString& message);

    std::vector<QProcess*> running_;
};

} // namespace qm

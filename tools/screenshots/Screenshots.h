#pragma once
// The screenshot program's catalogue. Every window that should be looked at registers a shot
// in a file of this folder: a name (the PNG's base name) and a function that builds the window
// ready to be shown. The program shows each in turn, lets it lay itself out, and saves what it
// draws. Add a window by adding a file with
//
//     static qmshots::Register shot("connect-dialog", [] { return new ConnectForm; });
//
// and re-running CMake's configure step (the folder is globbed).
#include <QString>
#include <QWidget>

#include <functional>

namespace qmshots {

struct Shot {
    QString name;
    std::function<QWidget*()> make;
};

void registerShot(const QString& name, std::function<QWidget*()> make);

struct Register {
    Register(const char* name, std::function<QWidget*()> make) { registerShot(QString::fromUtf8(name), std::move(make)); }
};

} // namespace qmshots

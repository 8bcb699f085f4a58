#pragma once
// What every fuzz target does with its input before the reader under test sees it, and how it
// says that the reader broke one of the target's checks.
//
// A reader that takes a device reads the input from memory (InputDevice); only a reader that
// takes a file name gets a file (scratchFile), written to this run's own folder in memory
// (/dev/shm where the system offers it), so that no disk sets the pace.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qm::fuzzing {

// Ends the run as a finding when a check fails, naming the check's line so that a finding can
// be told from another without a debugger.
inline void check(bool ok, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (ok)
        return;
    std::fprintf(stderr, "check failed at %s:%d\n", file, line);
    std::abort();
}

// The input's bytes as a readable device, read in place (not copied), as a reader reads a file.
class InputDevice : public QBuffer {
public:
    InputDevice(const uint8_t* data, size_t size)
    {
        setData(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
        open(QIODevice::ReadOnly);
    }
};

// The run's folder, kept for the life of the process and removed with it.
inline const QTemporaryDir& scratchFolder()
{
    static const QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                       ? QStringLiteral("/dev/shm/quillmark-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/quillmark-fuzz-XXXXXX"));
    return dir;
}

// Writes the input to name in the run's folder (a name may hold folders that exist there); its
// path, or empty when it cannot be written.
inline QString scratchFile(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = scratchFolder().filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    if (f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        return QString();
    return path;
}

} // namespace qm::fuzzing

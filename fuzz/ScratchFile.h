#pragma once
// For the readers that take a file name: each input is written to a file of this run's own
// folder, kept for the life of the process and removed with it. The folder is in memory where
// the system offers it (/dev/shm), so that a busy disk does not set the pace.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace qm::fuzzing {

inline const QTemporaryDir& scratchFolder()
{
    static const QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                       ? QStringLiteral("/dev/shm/quillmark-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/quillmark-fuzz-XXXXXX"));
    return dir;
}

// Writes the input to name in the run's folder; its path, or empty when it cannot be written.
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

// Fuzz target for the command line's "<raw data file>;<calibration file>": whatever the
// arguments hold, joining and splitting them must not crash, each part must come without its
// surrounding blanks, and the parts must be what stands before and after the first ";".
#include "FuzzInput.h"
#include "app/Startup.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

using qm::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The arguments as the system hands them over: bytes in the locale's encoding, split at
    // NUL bytes into separate arguments after the program's name.
    QStringList arguments{QStringLiteral("quillmark")};
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& a : bytes.split('\0'))
        arguments << QString::fromLocal8Bit(a);
    const QString line = qm::CommandLineText(arguments);
    check(arguments.size() > 1 || line.isEmpty());

    const qm::CommandLineFiles files = qm::SplitCommandLine(line);
    check(files.rawFile == files.rawFile.trimmed() && files.calFile == files.calFile.trimmed());
    const qsizetype semicolon = line.indexOf(QLatin1Char(';'));
    if (semicolon < 0) {
        check(files.rawFile == line.trimmed() && files.calFile.isEmpty());
    } else {
        check(files.rawFile == line.left(semicolon).trimmed());
        check(files.calFile == line.mid(semicolon + 1).trimmed());
        check(!files.rawFile.contains(QLatin1Char(';')));
    }
    return 0;
}

/*
 * Rewrites the inode numbers in a folder's save journals through plain text edits, then coarsens
 * the timestamps of the folder's entries. The journals come first, because writing them gives them
 * new modification times that the second pass must round as well.
 */
#include "RenumberedFiles.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace qm::test {

void renumberSaveFolder(const QString& folder)
{
    const auto other = [](const QByteArray& inode) {
        return inode.isEmpty() ? inode : QByteArray::number(inode.toULongLong() + 1000003);
    };
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral(".quillmark-save-*.journal")}, QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadWrite))
            continue;
        QList<QByteArray> lines = file.readAll().split('\n');
        QList<qsizetype> made;
        // The piece after the last newline is left as it is, whether empty or a line cut short.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            QList<QByteArray> f = lines[i].split('\t');
            if (f[0] == "journal" && f.size() > 2) {
                f[2] = other(f[2]);
            } else if (f[0] == "set") {
                // Groups of eight fields start at field 2; an incomplete last group is skipped.
                // With no second inode to trade with, the first is shifted instead.
                for (qsizetype at = 2; at + 8 <= f.size(); at += 8) {
                    if (f[at + 6].isEmpty())
                        f[at + 4] = other(f[at + 4]);
                    else
                        std::swap(f[at + 4], f[at + 6]);
                }
            } else if (f[0] == "made" && f.size() > 2) {
                f[2] = other(f[2]);
                made << i;
            }
            lines[i] = f.join('\t');
        }
        // Both were already shifted above, so inodes 10 and 20 end as 1000023 and 1000013.
        if (made.size() > 1) {
            QList<QByteArray> a = lines[made[0]].split('\t');
            QList<QByteArray> b = lines[made[1]].split('\t');
            std::swap(a[2], b[2]);
            lines[made[0]] = a.join('\t');
            lines[made[1]] = b.join('\t');
        }
        // Reading left the position at the old end; without the seek the text would land behind a
        // gap of zero bytes.
        file.resize(0);
        file.seek(0);
        file.write(lines.join('\n'));
    }
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            continue;
        // Clearing the lowest bit rounds down to an even second, so 1001.7 becomes 1000.0. Links
        // are stamped themselves, not their targets.
        const timespec times[2] = {{st.st_mtim.tv_sec & ~time_t{1}, 0}, {st.st_mtim.tv_sec & ~time_t{1}, 0}};
        ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
}

} // namespace qm::test

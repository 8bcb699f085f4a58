// Every arrangement a cut pair save can leave in its folder, settled as a start finds it: the new
// raw file under its hidden name, in place or gone; the earlier raw file in place, set aside or
// gone; the new processed file (a name the pair brings) hidden, in place or gone; a file of the
// operator's under any name the save leaves free; the journal ending at each of its records; a
// disk that keeps its files' numbers or numbers them afresh. Whatever settling does, the
// operator's file is never touched, the earlier file is never lost unless the new pair is whole,
// and the pair is never mixed; what it cannot settle it leaves exactly as it was.
#include "datafiles/SaveJournal.h"
#include "FileBytes.h"
#include "TempSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;

namespace settling_test {

enum class Where { Hidden, InPlace, Aside, Gone };

struct Arrangement {
    Where newRaw;
    Where earlierRaw;
    Where newDat;
    QString operators; // a name of the save's where the operator's file stands; empty: none
    int ends;          // 0: before the set was recorded, 1: the set, 2: placed, 3: put back
    bool renumbered;
};

QMap<QString, QByteArray> contentsOf(const QString& folder)
{
    QMap<QString, QByteArray> all;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        all.insert(name, test::fileBytes(QDir(folder).filePath(name)));
    return all;
}

// Where the save itself can leave each file at each end of its journal; any may also be gone
// (removed by someone else). The raw file takes its name before the processed one.
bool reachable(const Arrangement& a)
{
    const auto in = [](Where w, std::initializer_list<Where> places) {
        return w == Where::Gone || std::find(places.begin(), places.end(), w) != places.end();
    };
    if (a.newDat == Where::InPlace && a.newRaw == Where::Hidden)
        return false;
    switch (a.ends) {
    case 0:
        return in(a.newRaw, {Where::Hidden}) && in(a.earlierRaw, {Where::InPlace}) && in(a.newDat, {Where::Hidden});
    case 2:
        return in(a.newRaw, {Where::InPlace}) && in(a.earlierRaw, {Where::Aside}) && in(a.newDat, {Where::InPlace});
    default:
        return true;
    }
}

TEST(Settling, EveryArrangementACutPairSaveLeavesIsSettledSafely)
{
    test::TempSettings settings;
    const QString sRaw = QStringLiteral(".b.raw.00000001.part");
    const QString sDat = QStringLiteral(".b.dat.00000002.part");
    const QString tRaw = QStringLiteral("b.raw");
    const QString tDat = QStringLiteral("b.dat");
    const QString aRaw = QStringLiteral("b.raw.replaced-1");
    int settled = 0;
    int left = 0;
    QTemporaryDir dir;
    for (const Where newRaw : {Where::Hidden, Where::InPlace, Where::Gone})
        for (const Where earlierRaw : {Where::InPlace, Where::Aside, Where::Gone})
            for (const Where newDat : {Where::Hidden, Where::InPlace, Where::Gone})
                for (const QString& operators : {QString(), sRaw, tRaw, aRaw, tDat})
                    for (int ends = 0; ends < 4; ++ends)
                        for (const bool renumbered : {false, true}) {
                            const Arrangement a{newRaw, earlierRaw, newDat, operators, ends, renumbered};
                            const QString nameOfNewRaw = a.newRaw == Where::Hidden ? sRaw : a.newRaw == Where::InPlace ? tRaw : QString();
                            const QString nameOfEarlier = a.earlierRaw == Where::InPlace ? tRaw : a.earlierRaw == Where::Aside ? aRaw : QString();
                            const QString nameOfNewDat = a.newDat == Where::Hidden ? sDat : a.newDat == Where::InPlace ? tDat : QString();
                            QStringList taken{nameOfNewRaw, nameOfEarlier, nameOfNewDat};
                            taken.removeAll(QString());
                            if (taken.removeDuplicates() > 0 || taken.contains(a.operators))
                                continue; // two files under one name
                            if (!reachable(a))
                                continue;
                            // Before the set is recorded, on a disk that numbers afresh, a file
                            // under the very hidden name of a file the save made is taken for it.
                            if (a.ends == 0 && a.renumbered && a.operators.startsWith(QLatin1Char('.')))
                                continue;
                            SCOPED_TRACE(QStringLiteral("raw %1, earlier %2, dat %3, operator's %4, ends %5, %6")
                                             .arg(int(a.newRaw)).arg(int(a.earlierRaw)).arg(int(a.newDat))
                                             .arg(a.operators).arg(a.ends).arg(a.renumbered ? "renumbered" : "kept")
                                             .toStdString());
                            for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
                                QFile::remove(dir.filePath(name));
                            const auto at = [&](const QString& name) { return dir.filePath(name); };
                            // The files, each with a time of its own.
                            const auto put = [&](const QString& name, const QByteArray& bytes, time_t when) -> quint64 {
                                if (name.isEmpty())
                                    return 0;
                                test::writeFile(at(name), bytes);
                                const timespec times[2] = {{when, 0}, {when, 0}};
                                ::utimensat(AT_FDCWD, QFile::encodeName(at(name)).constData(), times, 0);
                                struct stat st {};
                                ::stat(QFile::encodeName(at(name)).constData(), &st);
                                return st.st_ino;
                            };
                            const time_t now = 1700000000;
                            quint64 inodeNewRaw = put(nameOfNewRaw, "new raw", now);
                            quint64 inodeEarlier = put(nameOfEarlier, "old raw", now - 100);
                            quint64 inodeNewDat = put(nameOfNewDat, "new dat", now + 10);
                            put(a.operators, "operator's", now + 50);
                            // Gone files had inodes too; a disk that numbers afresh shows others.
                            const auto recorded = [&](quint64 inode, quint64 instead) {
                                const quint64 real = inode != 0 ? inode : instead;
                                return a.renumbered ? real + 1000003 : real;
                            };
                            const QString journal = at(QStringLiteral(".quillmark-save-00000000000000ab.journal"));
                            const int fd = ::open(QFile::encodeName(journal).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                            ASSERT_GE(fd, 0);
                            struct stat js {};
                            ::fstat(fd, &js);
                            QByteArray text = JournalHeaderRecord(a.renumbered ? js.st_ino + 1 : js.st_ino, 1, QStringLiteral("nowhere"),
                                                                  QStringLiteral("no boot"))
                                              + '\n';
                            text += JournalNameRecord("new", sRaw) + '\n' + JournalMadeRecord(sRaw, recorded(inodeNewRaw, 991)) + '\n';
                            text += JournalNameRecord("new", sDat) + '\n' + JournalMadeRecord(sDat, recorded(inodeNewDat, 992)) + '\n';
                            if (a.ends >= 1) {
                                JournalPlacement raw{sRaw, tRaw, aRaw, true, {recorded(inodeNewRaw, 991), true, {7, now, 0, true}},
                                                     {recorded(inodeEarlier, 993), true, {7, now - 100, 0, true}}};
                                JournalPlacement dat{sDat, tDat, QString(), false, {recorded(inodeNewDat, 992), true, {7, now + 10, 0, true}}, {}};
                                text += JournalSetRecord({raw, dat}) + '\n';
                            }
                            if (a.ends == 2)
                                text += "placed\n";
                            if (a.ends == 3)
                                text += "undo\n";
                            ASSERT_EQ(::write(fd, text.constData(), size_t(text.size())), text.size());
                            ::close(fd);
                            const QMap<QString, QByteArray> before = contentsOf(dir.path());

                            QList<WaitingSave> waiting;
                            SettleSavesIn(dir.path(), &waiting);
                            ForgetToldSaves();
                            const QMap<QString, QByteArray> after = contentsOf(dir.path());
                            if (QFile::exists(journal)) {
                                // Kept: exactly as it was, and told.
                                ++left;
                                EXPECT_TRUE(after == before);
                                EXPECT_FALSE(waiting.isEmpty());
                                continue;
                            }
                            ++settled;
                            if (!a.operators.isEmpty()) {
                                EXPECT_EQ(after.value(a.operators), QByteArray("operator's"));
                            }
                            // Nothing of the save's own left hidden.
                            for (const QString& name : {sRaw, sDat})
                                if (name != a.operators) {
                                    EXPECT_FALSE(after.contains(name)) << name.toStdString();
                                }
                            const bool wholeNew = after.value(tRaw) == "new raw" && after.value(tDat) == "new dat";
                            // A mixed pair only where it stood so before (a file gone by another hand).
                            const bool mixed = (after.value(tRaw) == "new raw") != (after.value(tDat) == "new dat");
                            if (mixed) {
                                EXPECT_EQ(after.value(tRaw), before.value(tRaw));
                                EXPECT_EQ(after.value(tDat), before.value(tDat));
                            }
                            if (a.earlierRaw != Where::Gone) {
                                EXPECT_TRUE(wholeNew || after.values().contains("old raw"));
                            }
                            // An earlier file kept aside is there only because the operator's file has its name.
                            if (after.contains(aRaw) && a.operators != aRaw) {
                                EXPECT_EQ(a.operators, tRaw);
                                EXPECT_FALSE(waiting.isEmpty());
                            }
                        }
    EXPECT_GT(settled, 100);
    EXPECT_GT(left, 10);
}

} // namespace settling_test

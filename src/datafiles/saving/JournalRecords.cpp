/*
 * Turns save journals into text and back: one record to a line, its fields separated by tabs, the
 * first field a tag, and names percent-encoded so that no name can break the layout. Two layouts
 * are read: ParseJournal takes the one that opens with a "journal" header of version 2, and
 * ParseSaveJournal the headerless one of earlier versions. Both split the text with wholeRecords,
 * then check each numeric field before it reaches a result; a "set" or plan record with one bad
 * entry is dropped whole. The functions keep no state and touch no files, so the writers and
 * readers here agree only through field order and counts, which must change together.
 */
#include "datafiles/saving/JournalRecords.h"

#include <QFile>

#include <limits>

namespace qm {

namespace {

// Percent-encoding leaves only letters, digits and "-._~" as they are, so a tab, line end or colon
// inside a name cannot be taken for a separator: "a<tab>b" is written "a%09b". The file name's
// bytes are encoded, not its UTF-16 text.
QByteArray encodedJournalField(const QString& text)
{
    return QFile::encodeName(text).toPercentEncoding();
}

QString journalFieldText(const QByteArray& bytes)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(bytes));
}

// A count or number as a journal writes it: decimal digits alone, within bounds.
bool readJournalNumber(const QByteArray& field, quint64 max, quint64& value)
{
    // Twenty digits are enough for the largest 64-bit value, 18446744073709551615. A larger number
    // of twenty digits gets past this check and is refused by toULongLong, which reports overflow
    // through ok.
    if (field.isEmpty() || field.size() > 20)
        return false;
    // toULongLong alone would also take a sign or surrounding spaces, which no journal number has.
    for (const char c : field)
        if (c < '0' || c > '9')
            return false;
    bool ok = false;
    value = field.toULongLong(&ok);
    return ok && value <= max;
}

// Upper bound for numbers that end up in a qint64, so that the casts after reading cannot turn a
// large value negative.
constexpr quint64 kMostSigned = static_cast<quint64>(std::numeric_limits<qint64>::max());

QByteArray stampText(const FileStamp& stamp)
{
    return stamp.known ? QByteArray::number(stamp.size) + ':' + QByteArray::number(stamp.seconds) + ':'
                             + QByteArray::number(stamp.nanoseconds)
                       : QByteArray();
}

// "size:seconds:nanoseconds", or empty for none. False when it is neither.
bool readStampText(const QByteArray& field, FileStamp& stamp)
{
    stamp = {};
    if (field.isEmpty())
        return true;
    const QList<QByteArray> parts = field.split(':');
    quint64 size = 0;
    quint64 seconds = 0;
    quint64 nanoseconds = 0;
    // The last part must stay below a whole second: "4096:1700000000:5" is read,
    // "4096:1700000000:1000000000" is not. stamp is filled only after all three parts pass, so a
    // refused field leaves it unknown.
    if (parts.size() != 3 || !readJournalNumber(parts[0], kMostSigned, size)
        || !readJournalNumber(parts[1], kMostSigned, seconds) || !readJournalNumber(parts[2], 999999999, nanoseconds))
        return false;
    stamp = {static_cast<qint64>(size), static_cast<qint64>(seconds), static_cast<qint64>(nanoseconds), true};
    return true;
}

QByteArray inodeText(const JournalMark& mark)
{
    return mark.inodeKnown ? QByteArray::number(mark.inode) : QByteArray();
}

// An empty field is valid and means the inode is not known; callers that need one must check for
// emptiness themselves.
bool readInodeText(const QByteArray& field, JournalMark& mark)
{
    mark.inodeKnown = !field.isEmpty();
    return field.isEmpty() || readJournalNumber(field, ~quint64{0}, mark.inode);
}

// A name a journal beside its files may give: a name in its folder, or a full path.
bool soundName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // A relative path with a slash is refused: "b.raw" and "/data/b.raw" pass, "sub/b.raw" does
    // not.
    return !name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('/'));
}

bool readSetRecord(const QList<QByteArray>& f, QList<JournalPlacement>& plan)
{
    constexpr qsizetype per = 8;
    quint64 n = 0;
    // The count is bounded by the fields present before it is multiplied, so a huge number cannot
    // overflow the size check. Two files need 2 + 8 * 2 = 18 fields; with 17 the bound is 15 / 8 =
    // 1, and a count of 2 is refused.
    if (f.size() < 2 || !readJournalNumber(f[1], static_cast<quint64>((f.size() - 2) / per), n) || n < 1
        || f.size() != 2 + per * static_cast<qsizetype>(n))
        return false;
    // plan is filled entry by entry and may hold part of the set when a later entry is refused, so
    // callers pass a list of their own and use it only on true.
    plan.clear();
    for (qsizetype k = 0; k < static_cast<qsizetype>(n); ++k) {
        const qsizetype at = 2 + per * k;
        JournalPlacement p;
        p.staged = journalFieldText(f[at]);
        p.target = journalFieldText(f[at + 1]);
        p.aside = journalFieldText(f[at + 2]);
        if ((f[at + 3] != "0" && f[at + 3] != "1") || !soundName(p.staged) || !soundName(p.target)
            || (!p.aside.isEmpty() && !soundName(p.aside)))
            return false;
        p.replaces = f[at + 3] == "1";
        if (!readInodeText(f[at + 4], p.newFile) || !readStampText(f[at + 5], p.newFile.stamp)
            || !readInodeText(f[at + 6], p.earlier) || !readStampText(f[at + 7], p.earlier.stamp))
            return false;
        // A file set aside is one that was replaced.
        if (p.replaces == p.aside.isEmpty())
            return false;
        plan << p;
    }
    return true;
}

// ---- earlier versions' records ----

QByteArray identityText(const FileId& id)
{
    return id.known ? QByteArray::number(id.device) + ':' + QByteArray::number(id.inode) : QByteArray();
}

bool readIdentityText(const QByteArray& field, FileId& id)
{
    // An empty field is accepted and leaves id unknown. Otherwise the text is device and inode,
    // "2049:131" for example; a second colon would fall into the inode part and fail the digit
    // check.
    id = {};
    if (field.isEmpty())
        return true;
    const qsizetype colon = field.indexOf(':');
    if (colon < 0)
        return false;
    const quint64 all = ~quint64{0};
    if (!readJournalNumber(field.left(colon), all, id.device) || !readJournalNumber(field.mid(colon + 1), all, id.inode))
        return false;
    id.known = true;
    return true;
}

// "place" (staged, target, aside, replaces), "plan" (the same, the identities of the staged
// and the replaced file and of the folder) or "placing" (the same, the sizes and times of the
// staged and replaced file, and the kind of file system).
bool readEarlierPlan(const QList<QByteArray>& f, qsizetype per, QList<Placement>& plan, QList<PlacementStamps>& stamps)
{
    quint64 n = 0;
    if (f.size() < 2 || !readJournalNumber(f[1], static_cast<quint64>((f.size() - 2) / per), n) || n < 1
        || f.size() != 2 + per * static_cast<qsizetype>(n))
        return false;
    plan.clear();
    stamps.clear();
    // An entry's fields start at 2 + per * k, so with ten fields each the second entry starts at
    // field 12. The longer layouts only append to the shorter ones, which is why the checks below
    // build on each other by per.
    for (qsizetype k = 0; k < static_cast<qsizetype>(n); ++k) {
        const qsizetype at = 2 + per * k;
        Placement p{journalFieldText(f[at]), journalFieldText(f[at + 1]), journalFieldText(f[at + 2]), f[at + 3] == "1",
                    {}, {}, {}};
        // With identities present, the entry must agree with itself: the staged file and the
        // folder are known, and the replaced file's identity and the aside name are there exactly
        // when something is replaced.
        if (per >= 7) {
            if ((f[at + 3] != "0" && f[at + 3] != "1") || !readIdentityText(f[at + 4], p.stagedFile)
                || !readIdentityText(f[at + 5], p.replacedFile) || !readIdentityText(f[at + 6], p.folder)
                || !p.stagedFile.known || !p.folder.known || p.replacedFile.known != p.replaces
                || p.replaces == p.aside.isEmpty())
                return false;
        }
        // stamps gets one entry for each entry of plan here, and stays empty for the shorter
        // layouts.
        if (per >= 10) {
            PlacementStamps st;
            if (!readStampText(f[at + 7], st.staged) || !readStampText(f[at + 8], st.replaced)
                || !readJournalNumber(f[at + 9], ~quint64{0}, st.fileSystem) || (st.replaced.known && !p.replaces))
                return false;
            stamps << st;
        }
        if (p.staged.isEmpty() || p.target.isEmpty())
            return false;
        plan << p;
    }
    return true;
}

// A journal's whole records, each split into its fields. The piece after the last line end is a
// line being written when the program stopped: it is not one.
QList<QList<QByteArray>> wholeRecords(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    // split returns at least one piece, even for empty text, so there is always one to remove.
    // Text ending in a line end gives an empty last piece, and no record is lost.
    lines.removeLast();
    QList<QList<QByteArray>> records;
    for (const QByteArray& line : std::as_const(lines))
        records << line.split('\t');
    return records;
}

} // namespace

JournalText ParseJournal(const QByteArray& text)
{
    JournalText j;
    const QList<QList<QByteArray>> records = wholeRecords(text);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QList<QByteArray>& f = records[i];
        const QByteArray& tag = f[0];
        if (i == 0) {
            quint64 inode = 0;
            quint64 pid = 0;
            // The header must be the first whole record. If it is cut short or has another
            // version, the function returns before reading any name, so no later record can take
            // effect.
            if (tag != "journal" || f.size() != 6 || f[1] != "2" || !readJournalNumber(f[2], ~quint64{0}, inode)
                || !readJournalNumber(f[3], kMostSigned, pid))
                return {}; // not a journal of this version: nothing in it is followed
            j.version = 2;
            j.inode = inode;
            j.pid = static_cast<qint64>(pid);
            j.host = journalFieldText(f[4]);
            j.boot = journalFieldText(f[5]);
            continue;
        }
        if (tag == "new" && f.size() == 2) {
            const QString name = journalFieldText(f[1]);
            if (soundName(name))
                j.own << name;
        } else if (tag == "other" && f.size() == 2) {
            j.other.insert(journalFieldText(f[1]));
        } else if (tag == "made" && f.size() == 3) {
            JournalMark mark;
            const QString name = journalFieldText(f[1]);
            // readInodeText accepts an empty field, but a "made" record without an inode would not
            // say which file was made, so emptiness is refused first. A later record for the same
            // name replaces the earlier mark.
            if (soundName(name) && !f[2].isEmpty() && readInodeText(f[2], mark))
                j.made.insert(name, mark);
        } else if (tag == "set") {
            QList<JournalPlacement> plan;
            // A refused set leaves the plan from an earlier valid record as it was; a valid one
            // replaces it entirely.
            if (readSetRecord(f, plan))
                j.plan = plan;
        } else if (tag == "placed" && f.size() == 1) {
            j.placed = true;
        } else if (tag == "undo" && f.size() == 1) {
            j.undoing = true;
        }
    }
    return j;
}

// Host and boot may be empty: their tabs are still written, so the record keeps the six fields
// ParseJournal demands. Like the other records built here it has no line end, and wholeRecords
// does not count it until one follows.
QByteArray JournalHeaderRecord(quint64 inode, qint64 pid, const QString& host, const QString& boot)
{
    return "journal\t2\t" + QByteArray::number(inode) + '\t' + QByteArray::number(pid) + '\t' + encodedJournalField(host)
           + '\t' + encodedJournalField(boot);
}

// Writes the eight fields of each entry in the order readSetRecord takes them. Unknown inodes and
// stamps become empty fields, which keeps the positions of the rest.
QByteArray JournalSetRecord(const QList<JournalPlacement>& plan)
{
    QByteArray line = "set\t" + QByteArray::number(plan.size());
    for (const JournalPlacement& p : plan)
        line += '\t' + encodedJournalField(p.staged) + '\t' + encodedJournalField(p.target) + '\t'
                + encodedJournalField(p.aside) + '\t' + (p.replaces ? "1" : "0") + '\t' + inodeText(p.newFile) + '\t'
                + stampText(p.newFile.stamp) + '\t' + inodeText(p.earlier) + '\t' + stampText(p.earlier.stamp);
    return line;
}

QByteArray JournalNameRecord(const char* tag, const QString& name)
{
    return QByteArray(tag) + '\t' + encodedJournalField(name);
}

QByteArray JournalMadeRecord(const QString& name, quint64 inode)
{
    return "made\t" + encodedJournalField(name) + '\t' + QByteArray::number(inode);
}

SaveJournalText ParseSaveJournal(const QByteArray& text)
{
    SaveJournalText j;
    for (const QList<QByteArray>& f : wholeRecords(text)) {
        const QByteArray& tag = f[0];
        if (tag == "new" && f.size() == 2) {
            j.own << journalFieldText(f[1]);
        } else if (tag == "other" && f.size() == 2) {
            j.other.insert(journalFieldText(f[1]));
        } else if (tag == "made" && f.size() == 7) {
            MadeFile made;
            quint64 when = 0;
            // The file's identity must be known, while the folder's may be empty. An entry goes
            // into made only when all its numbers can be read.
            if (readIdentityText(f[2], made.file) && made.file.known && readIdentityText(f[3], made.folder)
                && readJournalNumber(f[4], ~quint64{0}, made.fileSystem) && readJournalNumber(f[6], kMostSigned, when)) {
                made.target = journalFieldText(f[5]);
                made.when = static_cast<qint64>(when);
                j.made.insert(journalFieldText(f[1]), made);
            }
        } else if (tag == "place" || tag == "plan" || tag == "placing") {
            QList<Placement> plan;
            QList<PlacementStamps> stamps;
            // The tag alone fixes the fields per entry: 4, 7 or 10. identities tells users of the
            // plan whether its entries carry file identities, which "place" entries lack.
            if (readEarlierPlan(f, tag == "place" ? 4 : tag == "plan" ? 7 : 10, plan, stamps)) {
                j.plan = plan;
                j.stamps = stamps;
                j.identities = tag != "place";
            }
        } else if (tag == "placed") {
            j.placed = true;
        } else if (tag == "undo") {
            j.undoing = true;
        }
    }
    return j;
}

QByteArray SaveJournalPlanRecord(const QList<Placement>& plan, const QList<PlacementStamps>& stamps)
{
    // Stamps are written only when there is one for each entry, since the loop indexes both lists
    // together; otherwise the record falls back to the seven-field "plan" form.
    const bool stamped = !stamps.isEmpty() && stamps.size() == plan.size();
    QByteArray line = (stamped ? "placing\t" : "plan\t") + QByteArray::number(plan.size());
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const Placement& p = plan[i];
        line += '\t' + encodedJournalField(p.staged) + '\t' + encodedJournalField(p.target) + '\t'
                + encodedJournalField(p.aside) + '\t' + (p.replaces ? "1" : "0") + '\t' + identityText(p.stagedFile)
                + '\t' + identityText(p.replacedFile) + '\t' + identityText(p.folder);
        if (stamped)
            line += '\t' + stampText(stamps[i].staged) + '\t' + stampText(stamps[i].replaced) + '\t'
                    + QByteArray::number(stamps[i].fileSystem);
    }
    return line;
}

} // namespace qm

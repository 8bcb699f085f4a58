// A save's journal is read beside the files it names, and earlier versions' journals from the
// per-user state folder and from temporary folders, where the disk, an editor or a cut write may
// have left any bytes. The readers must neither crash nor read past a record's fields, whatever
// the counts and numbers say, must take a plan only when it is whole and sound, and must read
// back exactly the plan they would write.
#include "datafiles/SaveJournal.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A journal beside its files: nothing is taken from one without its first record, a name is
    // one in its folder or a full path, and a plan reads back as it is written.
    const qm::JournalText beside = qm::ParseJournal(bytes);
    if (beside.version != 0 && beside.version != 2)
        std::abort();
    if (beside.version == 0 && (!beside.own.isEmpty() || !beside.plan.isEmpty() || !beside.made.isEmpty()))
        std::abort();
    const auto sound = [](const QString& name) {
        return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
               && (!name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('/')));
    };
    for (const QString& name : beside.own)
        if (!sound(name))
            std::abort();
    for (const qm::JournalPlacement& p : beside.plan)
        if (!sound(p.staged) || !sound(p.target) || p.replaces == p.aside.isEmpty())
            std::abort();
    if (beside.version == 2) {
        const qm::JournalText back = qm::ParseJournal(
            qm::JournalHeaderRecord(beside.inode, beside.pid, beside.host, beside.boot) + '\n'
            + (beside.plan.isEmpty() ? QByteArray() : qm::JournalSetRecord(beside.plan) + '\n'));
        if (back.version != 2 || back.inode != beside.inode || back.pid != beside.pid || back.host != beside.host
            || back.boot != beside.boot || back.plan != beside.plan)
            std::abort();
    }
    const qm::SaveJournalText read = qm::ParseSaveJournal(bytes);
    for (auto it = read.made.constBegin(); it != read.made.constEnd(); ++it)
        if (!it->file.known)
            std::abort();
    for (const qm::Placement& p : read.plan) {
        if (p.staged.isEmpty() || p.target.isEmpty())
            std::abort();
        if (read.identities && (!p.stagedFile.known || !p.folder.known || p.replacedFile.known != p.replaces))
            std::abort();
    }
    if (!read.plan.isEmpty()) {
        // What the reader took, written as a journal writes it, reads back the same. (Names that
        // were not valid text read as replacement characters, which write and read back as such.)
        QList<qm::Placement> plan = read.plan;
        if (!read.identities) {
            // An earlier version's plan: the identities a writer now gives it.
            for (qsizetype i = 0; i < plan.size(); ++i) {
                // Read as before: a file set aside has somewhere to go.
                if (plan[i].aside.isEmpty())
                    plan[i].replaces = false;
                plan[i].stagedFile = {1, static_cast<quint64>(i), true};
                plan[i].replacedFile = plan[i].replaces ? qm::FileId{2, static_cast<quint64>(i), true} : qm::FileId{};
                plan[i].folder = {3, 4, true};
                if (!plan[i].replaces)
                    plan[i].aside.clear();
            }
        }
        const qm::SaveJournalText back = qm::ParseSaveJournal(qm::SaveJournalPlanRecord(plan) + '\n');
        if (!back.identities || back.plan != plan)
            std::abort();
        // With the sizes and times of its files: one for each placement, read back the same.
        if (!read.stamps.isEmpty() && read.stamps.size() != read.plan.size())
            std::abort();
        QList<qm::PlacementStamps> stamps = read.stamps;
        if (stamps.isEmpty())
            stamps.resize(plan.size());
        for (qsizetype i = 0; i < plan.size(); ++i)
            if (!plan[i].replaces)
                stamps[i].replaced = {};
        const qm::SaveJournalText stamped = qm::ParseSaveJournal(qm::SaveJournalPlanRecord(plan, stamps) + '\n');
        if (stamped.plan != plan || stamped.stamps != stamps)
            std::abort();
    }
    return 0;
}

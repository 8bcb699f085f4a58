#include "datafiles/saving/Settling.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace qm {

JournalNames::JournalNames(int folder) : base_(folder) {}

JournalNames::~JournalNames()
{
    for (const int fd : std::as_const(opened_))
        if (fd >= 0)
            ::close(fd);
}

JournalNames::Where JournalNames::where(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {base_, QFile::encodeName(name)};
    const QString parent = slash == 0 ? QStringLiteral("/") : name.left(slash);
    auto it = opened_.find(parent);
    if (it == opened_.end()) {
        int fd;
        do {
            fd = ::openat(base_, QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        it = opened_.insert(parent, fd);
    }
    return {*it, QFile::encodeName(name.mid(slash + 1))};
}

namespace {

// What a name holds, as far as the save is concerned.
enum class Holds { Nothing, New, Earlier, Other };

struct Seen {
    Holds target = Holds::Nothing;
    bool newStaged = false;     // the new file under its hidden name
    bool earlierAside = false;  // the earlier file where it was set aside (the hidden name after an exchange)
};

// One step of settling.
struct SettleStep {
    enum Kind { Remove, PutBack, PutBackOverNew, KeepVisible } kind;
    QString name;   // the file moved or removed
    QString target; // where it goes
};

class Settling {
public:
    Settling(const SettleInput& in, JournalNames& names) : in_(in), j_(in.journal), names_(names) {}

    SettleReport run()
    {
        if (!look())
            return finish(Settled::Unreachable);
        if (!recognise())
            return finish(Settled::Unfit);
        if (!decide())
            return finish(Settled::Unfit);
        if (!in_.folderProven && expected_ && !found_)
            return finish(Settled::Unreachable);
        return finish(act() ? Settled::Done : Settled::Failed);
    }

private:
    const NameLook& lookAt(const QString& name)
    {
        auto it = looks_.find(name);
        if (it == looks_.end()) {
            const JournalNames::Where w = names_.where(name);
            it = looks_.insert(name, w.folder < 0 && w.folder != AT_FDCWD ? NameLook{} : LookAtName(w.folder, w.name));
        }
        return *it;
    }

    QStringList allNames() const
    {
        QStringList all;
        for (const JournalPlacement& p : j_.plan)
            for (const QString& name : {p.staged, p.target, p.aside})
                if (!name.isEmpty() && !all.contains(name))
                    all << name;
        for (const QString& name : j_.own)
            if (!j_.other.contains(name) && !all.contains(name))
                all << name;
        return all;
    }

    // look: a name that cannot be looked at says nothing of the files.
    bool look()
    {
        for (const QString& name : allNames())
            if (lookAt(name).what == NameLook::Unknown)
                return false;
        return true;
    }

    bool is(const QString& name, const JournalMark& mark)
    {
        const NameLook& l = lookAt(name);
        if (name.isEmpty() || l.what != NameLook::Present || !l.plainFile)
            return false;
        const bool byNumber = in_.numbersHold && mark.inodeKnown;
        if (!mark.stamp.known && !byNumber)
            return in_.namesAlone;
        if (mark.stamp.known && !SameStamp(l.stamp, mark.stamp)) {
            // The very inode with another size or time: the file changed since, or another took
            // its number. Which cannot be told, so nothing is done.
            if (byNumber && l.id.inode == mark.inode)
                unsure_ = true;
            return false;
        }
        return !byNumber || l.id.inode == mark.inode;
    }

    // recognise: which file each name holds. Two files alike in size and time (and numbers that
    // cannot tell them apart) are told apart by where the other one is; where they cannot be,
    // nothing is done.
    bool recognise()
    {
        for (const JournalPlacement& p : j_.plan) {
            const bool exchanged = p.replaces && p.aside == p.staged;
            bool sNew = is(p.staged, p.newFile);
            bool sEarlier = exchanged && is(p.staged, p.earlier);
            bool tNew = is(p.target, p.newFile);
            // Once the set was whole the target is never touched again: what holds its name then
            // (a later save's file, perhaps under the earlier file's number) raises no doubt.
            bool tEarlier = p.replaces && !j_.placed && is(p.target, p.earlier);
            const bool aEarlier = p.replaces && !exchanged && is(p.aside, p.earlier);
            if (tNew && tEarlier) {
                if (sNew)
                    tNew = false;
                else if (aEarlier || sEarlier)
                    tEarlier = false;
                else
                    return false;
            }
            if (sNew && sEarlier) {
                if (tNew)
                    sNew = false;
                else if (tEarlier)
                    sEarlier = false;
                else
                    return false;
            }
            Seen s;
            s.newStaged = sNew;
            s.earlierAside = aEarlier || sEarlier;
            s.target = tNew ? Holds::New
                            : tEarlier ? Holds::Earlier
                                       : lookAt(p.target).what == NameLook::Present ? Holds::Other : Holds::Nothing;
            found_ = found_ || s.newStaged || s.target == Holds::New || s.earlierAside;
            expected_ = true;
            seen_ << s;
        }
        return !unsure_;
    }

    // decide: complete, or put back; nothing where neither can be reached without a mixed set.
    bool decide()
    {
        bool allNew = !j_.plan.isEmpty();
        for (const Seen& s : seen_)
            allNew = allNew && s.target == Holds::New;
        const bool complete = j_.placed || (allNew && !j_.undoing);
        // Complete, but a new file no longer under its name (another hand took it away): the
        // earlier file set aside is all that is left of that name, and it stays.
        if (complete && !allNew)
            for (const Seen& s : seen_)
                if (s.earlierAside)
                    return false;
        QSet<QString> handled;
        for (qsizetype i = j_.plan.size() - 1; i >= 0; --i) {
            const JournalPlacement& p = j_.plan[i];
            const Seen& s = seen_[i];
            handled << p.staged << p.aside;
            if (complete) {
                if (s.earlierAside)
                    steps_.append({SettleStep::Remove, p.aside, {}});
                if (s.newStaged && p.aside != p.staged)
                    steps_.append({SettleStep::Remove, p.staged, {}});
                continue;
            }
            if (p.replaces) {
                if (s.earlierAside) {
                    switch (s.target) {
                    case Holds::New:
                        steps_.append({SettleStep::PutBackOverNew, p.aside, p.target});
                        break;
                    case Holds::Nothing:
                        steps_.append({SettleStep::PutBack, p.aside, p.target});
                        break;
                    case Holds::Other:
                        // Another file took the name: the earlier file stays, where it can be seen.
                        steps_.append({SettleStep::KeepVisible, p.aside, p.target});
                        break;
                    case Holds::Earlier:
                        return false;
                    }
                } else if (s.target == Holds::New) {
                    return false; // the earlier file is gone: putting back would leave a mixed set
                }
            } else if (s.target == Holds::New) {
                steps_.append({SettleStep::Remove, p.target, {}}); // a new name the set brought
            }
            if (s.newStaged && !(s.earlierAside && p.aside == p.staged))
                steps_.append({SettleStep::Remove, p.staged, {}});
        }
        // The save's own hidden files: only the very file it made (a plain file of this user's
        // with no other name), not what someone put under its name since.
        for (const QString& name : j_.own) {
            if (j_.other.contains(name) || handled.contains(name))
                continue;
            const NameLook& l = lookAt(name);
            const auto made = j_.made.constFind(name);
            if (made != j_.made.constEnd())
                expected_ = true;
            if (l.what != NameLook::Present || !l.ownSingleFile)
                continue;
            if (made != j_.made.constEnd() && in_.numbersHold && made->inodeKnown && l.id.inode != made->inode)
                continue;
            found_ = true;
            steps_.append({SettleStep::Remove, name, {}});
        }
        return true;
    }

    int removeName(const QString& name)
    {
        const JournalNames::Where w = names_.where(name);
        const int error = RemoveNameIn(w.folder, w.name);
        return error == ENOENT ? 0 : error;
    }

    // act: each step on the names relative to the folder held.
    bool act()
    {
        bool ok = true;
        for (const SettleStep& step : std::as_const(steps_)) {
            const JournalNames::Where from = names_.where(step.name);
            const JournalNames::Where to = names_.where(step.target);
            int error = 0;
            switch (step.kind) {
            case SettleStep::Remove:
                error = removeName(step.name);
                break;
            case SettleStep::PutBack:
                error = from.folder == to.folder ? RenameWithoutReplacingIn(from.folder, from.name, to.name) : EXDEV;
                break;
            case SettleStep::PutBackOverNew:
                error = ::renameat(from.folder, from.name.constData(), to.folder, to.name.constData()) == 0 ? 0 : errno;
                break;
            case SettleStep::KeepVisible: {
                // Under a hidden name of the save's, the earlier file is given a name the operator
                // sees; under its aside name it stays as it is.
                QString kept = step.name;
                if (QFileInfo(step.name).fileName().startsWith(QLatin1Char('.'))) {
                    for (int k = 1; k < 1000; ++k) {
                        const QString name = AsideNameBeside(step.target, k);
                        const JournalNames::Where aside = names_.where(name);
                        const int r = RenameWithoutReplacingIn(from.folder, from.name, aside.name);
                        if (r == EEXIST)
                            continue;
                        if (r == 0)
                            kept = name;
                        else
                            error = r;
                        break;
                    }
                }
                keptAside << QFileInfo(step.target).fileName() + QStringLiteral(" as ") + QFileInfo(kept).fileName();
                looks_.remove(kept);
                break;
            }
            }
            looks_.remove(step.name);
            looks_.remove(step.target);
            if (error != 0)
                ok = false;
        }
        return ok;
    }

    SettleReport finish(Settled outcome)
    {
        SettleReport report;
        report.outcome = outcome;
        report.keptAside = keptAside;
        // As the names stand now: looked at again after the steps.
        for (const QString& name : allNames()) {
            looks_.remove(name);
            const NameLook& l = lookAt(name);
            if (l.what != NameLook::Nothing)
                report.standing << name;
        }
        if (outcome == Settled::Unreachable) {
            report.standing.clear();
            for (const JournalPlacement& p : j_.plan)
                report.standing << p.target;
            if (report.standing.isEmpty())
                for (const QString& name : j_.own)
                    if (!j_.other.contains(name))
                        report.standing << name;
        }
        for (const QString& kept : std::as_const(keptAside))
            for (const QString& name : allNames())
                if (kept.endsWith(QStringLiteral(" as ") + QFileInfo(name).fileName()))
                    report.standing.removeAll(name);
        return report;
    }

    const SettleInput& in_;
    const JournalText& j_;
    JournalNames& names_;
    QHash<QString, NameLook> looks_;
    QList<Seen> seen_;
    QList<SettleStep> steps_;
    QStringList keptAside;
    bool found_ = false;
    bool expected_ = false;
    bool unsure_ = false;
};

} // namespace

SettleReport SettleJournal(const SettleInput& input, JournalNames& names)
{
    return Settling(input, names).run();
}

} // namespace qm

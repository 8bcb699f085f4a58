#include "datafiles/saving/CopyTogether.h"

#include "datafiles/SaveJournal.h"
#include "foundation/PathUtils.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

namespace qm {

bool CopyFileSafely(const QString& source, const QString& destination, QString& error, int& errorNumber,
                    const std::function<void()>& betweenPieces, SaveJournal* journal)
{
    QString failed;
    return CopyFilesTogether({{source, destination}}, error, errorNumber, failed, betweenPieces, journal);
}

bool CopyFilesTogether(const QList<FileCopy>& copies, QString& error, int& errorNumber, QString& failedDestination,
                       const std::function<void()>& betweenPieces, SaveJournal* journal)
{
    std::vector<std::shared_ptr<StagedFile>> staged;
    QStringList kept; // earlier files kept under their aside names: "b.raw as b.raw.replaced-1"
    const auto failed = [&](const StagedFile* which, int number, const QString& destination) {
        errorNumber = number;
        error = which && which->error() == number ? which->errorText() : SystemErrorText(number);
        if (!kept.isEmpty())
            error += QStringLiteral("; the earlier ") + kept.join(QStringLiteral(", ")).replace(
                         QStringLiteral(" as "), QStringLiteral(" is kept as "));
        failedDestination = destination;
        for (const auto& copy : staged)
            copy->cancel();
        return false;
    };

    // Every copy whole beside its name before any name is touched.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const FileCopy& c : copies) {
        staged.push_back(c.staged ? c.staged : std::make_shared<StagedFile>(c.destination, journal));
        StagedFile& s = *staged.back();
        if (c.staged ? s.handle() < 0 : !s.write(c.source, buffer, betweenPieces))
            return failed(&s, s.error() != 0 ? s.error() : EBADF, c.destination);
    }
    const qsizetype n = copies.size();
    const auto at = [&](qsizetype i) -> StagedFile& { return *staged[static_cast<size_t>(i)]; };
    const auto idAt = [&](qsizetype i, const QByteArray& name) { return LookAtName(at(i).folder(), name).id; };

    // A single copy is exchanged with the file it replaces in one step, so that its name always
    // holds one of the two. Where the file system cannot exchange names, the earlier file is set
    // aside as a set's are.
    if (n == 1) {
        if (const int number = RecordTakingTargetName(journal, at(0).staged(), at(0).heldFile(), at(0).target()))
            return failed(nullptr, number, copies[0].destination);
        if (at(0).putInPlace(true)) {
            if (journal)
                journal->allPlaced();
            SaveStepTaken();
            return true;
        }
        if (!at(0).cannotExchange())
            return failed(&at(0), at(0).error(), copies[0].destination);
    }

    // The files the copies replace are set aside, so that a copy that cannot be put in place
    // leaves every name as it was. Where each goes is chosen, and recorded in the journal with
    // the names the copies take and which files these are, before any name changes.
    std::vector<QByteArray> aside(static_cast<size_t>(n));
    std::vector<bool> setAside(static_cast<size_t>(n), false);
    QList<Placement> plan;
    for (qsizetype i = 0; i < n; ++i) {
        StagedFile& s = at(i);
        Placement p{s.staged(), s.target(), QString(), false, idAt(i, s.stagedName()), idAt(i, s.targetName()), {}};
        // The plan names the very file the save holds: a file swapped in under its hidden name
        // is neither recorded as the save's nor put in place.
        if (!p.stagedFile.known || p.stagedFile != s.heldFile())
            return failed(&s, s.swapped(), copies[i].destination);
        p.replaces = p.replacedFile.known;
        for (int k = 1; p.replaces && (p.aside.isEmpty() || LookAtName(s.folder(), aside[size_t(i)]).what != NameLook::Nothing); ++k) {
            p.aside = AsideNameBeside(s.target(), k);
            aside[size_t(i)] = QFile::encodeName(QFileInfo(p.aside).fileName());
        }
        plan << p;
    }
    if (journal && !journal->replacing(plan))
        return failed(nullptr, journal->errorNumber(), copies[0].destination);
    // Only what the save itself put under a name is removed or moved back, so that nothing
    // another program put there meanwhile is lost.
    const auto removeIf = [&](qsizetype i, const QByteArray& name, const FileId& file) {
        if (file.known && idAt(i, name) == file)
            RemoveNameIn(at(i).folder(), name);
    };
    const auto restore = [&](qsizetype placed) {
        if (journal)
            journal->undoing(); // put back all the same when this cannot be recorded
        for (qsizetype i = 0; i < placed && i < plan.size(); ++i)
            removeIf(i, at(i).targetName(), plan[i].stagedFile);
        for (qsizetype i = 0; i < n; ++i) {
            if (!setAside[size_t(i)] || idAt(i, aside[size_t(i)]) != plan[i].replacedFile)
                continue;
            // A file that took the name meanwhile stays; so does the earlier file, under its
            // aside name, which the words of the failure give.
            if (RenameWithoutReplacingIn(at(i).folder(), aside[size_t(i)], at(i).targetName()) == EEXIST)
                kept << QFile::decodeName(at(i).targetName()) + QStringLiteral(" as ") + QFile::decodeName(aside[size_t(i)]);
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (!plan[i].replaces)
            continue;
        StagedFile& s = at(i);
        // Only the very file the plan names is set aside: one put under the name since (by a
        // save of the same name that finished meanwhile) is not the file the operator chose to
        // replace, and this save's files no longer the latest.
        if (idAt(i, s.targetName()) != plan[i].replacedFile) {
            const int number = s.replacedMeanwhile();
            restore(0);
            return failed(&s, number, copies[i].destination);
        }
        // Never over a file someone put under the aside name since it was chosen.
        if (const int number = RenameWithoutReplacingIn(s.folder(), s.targetName(), aside[size_t(i)])) {
            restore(0);
            return failed(nullptr, number, copies[i].destination);
        }
        // The look and the rename are two steps: what went aside is looked at again, and what is
        // not the file looked at goes back under the name it had.
        if (idAt(i, aside[size_t(i)]) != plan[i].replacedFile) {
            RenameWithoutReplacingIn(s.folder(), aside[size_t(i)], s.targetName());
            const int number = s.replacedMeanwhile();
            restore(0);
            return failed(&s, number, copies[i].destination);
        }
        setAside[size_t(i)] = true;
        SaveStepTaken();
    }
    // Each file takes its name only while nothing has it: a file another program put there once
    // the earlier one was set aside is never replaced, and the set is put back.
    for (qsizetype i = 0; i < n; ++i) {
        if (!at(i).putInPlace(false)) {
            const int number = at(i).error() != 0 ? at(i).error() : EIO;
            for (qsizetype k = i + 1; k < n; ++k)
                at(k).cancel();
            restore(i);
            return failed(&at(i), number, copies[i].destination);
        }
        SaveStepTaken();
    }
    // Every file has its name: when this cannot be recorded, close() and the next start see it
    // from the files themselves.
    if (journal)
        journal->allPlaced();
    for (qsizetype i = 0; i < n; ++i)
        if (setAside[size_t(i)])
            removeIf(i, aside[size_t(i)], plan[i].replacedFile);
    return true;
}

} // namespace qm

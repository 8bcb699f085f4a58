#pragma once
// Reading an instrument's directory of logged casts, and the fixed texts of the cast memory
// window: the overwrite and delete questions, the progress line and the remaining time.
//
// The instrument answers DIR with a heading line (it holds "duration"), one line per cast and a
// memory-status line (it holds "free" or "memory"), which ends the listing. Any line may begin
// with an apostrophe, which is not shown. A cast's number is the first number of its line and
// its size (records) the number after the last blank.
#include <QString>
#include <QtGlobal>

namespace qm {

enum class DirectoryLineKind {
    Heading,      // the column heading of the cast table
    MemoryStatus, // the memory-status line, the last of the listing
    Cast,         // any other line: a cast once the heading has been seen
    Record,       // a data record of an instrument that samples while it lists: never a cast
};

struct DirectoryLine {
    DirectoryLineKind kind = DirectoryLineKind::Cast;
    QString text; // the line without a leading apostrophe
};

// "duration" is looked for first, so a heading that also says "memory" stays the heading. A
// data record (a "*" record, valid or not, or a numeric record the packet typing knows) is
// never taken for a cast.
DirectoryLine ClassifyDirectoryLine(const QString& line);

// A list row: one blank, then the cast line without its apostrophe.
QString CastRowText(const QString& castText);
// The cast number of a row (its first number) and its size in records (its last number), as
// whole numbers.
int CastNumberOfRow(const QString& row);
qint64 CastSizeOfRow(const QString& row);

// The question before existing files are replaced; empty when no file exists. rawCount and
// datCount are the existing files; lastRaw and lastDat the names of the last of each found.
QString OverwriteQuestion(int rawCount, const QString& lastRaw, int datCount, const QString& lastDat);

// The Harrier-2's confirmation: every row, one cast (its number), or a count of casts.
QString DeleteCastsQuestion(int selectedRows, int totalRows, int castNumber);

// "Cast 12:  345 / 1000"
QString CastProgressText(int castNumber, qint64 received, qint64 castSize);

// A span as "H:mm:ss remaining" (hours not padded).
QString RemainingTimeText(qint64 milliseconds);

// The status of a directory load that has not ended: " Loading directory" and one period more
// per second elapsed (the elapsed seconds rounded, plus one), or the timeout text after 20 s.
QString DirectoryLoadingText(double elapsedSeconds);

} // namespace qm

#pragma once
// How texts the operator reads are finished: a message that ends with a system's description
// of an error still ends as a sentence, and the buttons of one box answer different Alt keys.
#include <QString>
#include <QStringList>

namespace qm {

// A sentence that ends with its full stop: trailing blanks dropped, and "." added unless it
// ends in ".", "!" or "?" already. For messages that end with a system's description of an
// error ("Permission denied"), which comes without one.
QString WithFullStop(const QString& text);

// The captions of a box's buttons with their access keys marked ("&"), each key different from
// the others, so that Alt and a letter presses a button instead of only moving the focus between
// two that share it. Each caption takes its first letter or digit (compared without regard to
// case) that no earlier caption took, unless that would leave a later caption without a key:
// "Close File" and "Cancel" become "&Close File" and "C&ancel"; "OK", "Next" and "No" become
// "&OK", "N&ext" and "&No". Only a caption whose letters are all needed by the others has no
// key. Empty captions stay empty; an "&" of a caption's own is shown as written.
QStringList WithDistinctAccessKeys(const QStringList& captions);

} // namespace qm

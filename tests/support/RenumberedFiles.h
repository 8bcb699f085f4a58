#pragma once
// What a disk that numbers its files afresh (FAT, exFAT, a FUSE driver, a disk back under
// another device) shows the program once it is mounted again, made on an ordinary folder: the
// journals of saves in it name other inodes than the files have (the journal's own too; the new
// file of a pair gets the inode the earlier one had, and the other way round; the hidden files
// swap theirs), and every file keeps its time only to the two seconds such a disk stores.
#include <QString>

namespace qm::test {

void renumberSaveFolder(const QString& folder);

} // namespace qm::test

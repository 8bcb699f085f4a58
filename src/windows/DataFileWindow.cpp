/*
 * Supplies do-nothing defaults, with an empty channel name, so that an implementer without a panel
 * need not override them.
 */
#include "windows/DataFileWindow.h"

namespace qm {

DataFileWindow::~DataFileWindow() = default;
QString DataFileWindow::channelName(int) const { return QString(); }
void DataFileWindow::setChannelName(int, const QString&) {}
void DataFileWindow::applyAutoColours() {}
void DataFileWindow::setBusy(bool) {}
void DataFileWindow::enableFileCommands() {}
void DataFileWindow::setWindowCaption() {}

} // namespace qm

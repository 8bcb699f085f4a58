/*
 * Carries the program's requests to the operator out as Qt dialogs. The questions and choosers run
 * modally and hand their result straight back. The progress calls instead share one window held in
 * progress_: progressBegin makes it and returns at once, the setters and progressOnStop act on it,
 * and progressEnd lets it go. The file and folder choosers return false on cancel and write the
 * caller's variables only once something was chosen, with the path in the system's own separators.
 */
#include "foundation/gui/QtInteraction.h"

#include "foundation/DesktopOpener.h"
#include "foundation/PathUtils.h"
#include "foundation/ShellServices.h"
#include "foundation/gui/ColourPick.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/MessageDialogs.h"
#include "foundation/gui/OptionForm.h"
#include "foundation/gui/ProgressForm.h"
#include "foundation/gui/QuestionBox.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QUrl>

namespace qm {

QtInteraction::QtInteraction() = default;
QtInteraction::~QtInteraction()
{
    // A window still open here is deleted at once, since a deferred delete needs an event loop
    // that may have ended. Null is harmless.
    delete progress_;
}

int QtInteraction::askUser(const QString& message, const QString& caption1, const QString& caption2,
                           const QString& caption3, int defaultButton, int centreOnSlot)
{
    // A negative slot, or no installed windowForSlot, gives null, and the box is then centred on
    // the screen.
    QWidget* centreOn = centreOnSlot >= 0 && windowForSlot ? windowForSlot(centreOnSlot) : nullptr;
    return AskUserBox(message, caption1, caption2, caption3, defaultButton, centreOn);
}

void QtInteraction::showError(const QString& message)
{
    ErrorForm::showMessage(message, true);
}

bool QtInteraction::okCancel(const QString& title, const QString& message)
{
    OKCancelForm form(DialogOwner());
    return form.ask(title, message);
}

void QtInteraction::saveErrorAlert(const QString& message)
{
    SaveErrorAlert alert(GetTempFolder(), DialogOwner());
    // With no activeSlot installed the alert gets -1, the value for no data window.
    alert.ownerSlot = activeSlot ? activeSlot() : -1;
    alert.setMessage(message);
    alert.exec();
}

void QtInteraction::progressBegin(const QString& title, const QString& message)
{
    // A begin without an end before it replaces the old window, so two never stand at once. If a
    // parent has already destroyed the window, the QPointer is null and nothing is deleted twice.
    delete progress_;
    progress_ = new ProgressForm(DialogOwner());
    progress_->setWindowTitle(title);
    progress_->setMessage(message);
    // show() returns at once, unlike exec(), so the caller's operation goes on while the window is
    // up.
    progress_->show();
    progress_->raise();
}

void QtInteraction::progressSetMessage(const QString& message)
{
    // Without an open window the call does nothing, so an operation may report its progress
    // without having begun a window.
    if (progress_)
        progress_->setMessage(message);
}

void QtInteraction::progressSetRange(qint64 minimum, qint64 maximum)
{
    if (progress_)
        progress_->setRange(minimum, maximum);
}

void QtInteraction::progressSetValue(qint64 value)
{
    if (progress_)
        progress_->setValue(value);
}

void QtInteraction::progressEnd()
{
    if (progress_) {
        // Hidden now but deleted later, so the end may be called from the window's own stop
        // handler. Clearing progress_ at once makes later setters do nothing and keeps the next
        // begin from deleting the same window.
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
    }
}

void QtInteraction::progressOnStop(std::function<void()> onStop)
{
    // Kept by the window itself, so it goes with the window at the next begin or end.
    if (progress_)
        progress_->onStop = std::move(onStop);
}

ProgressForm* QtInteraction::progressWindow() const
{
    return progress_.data();
}

bool QtInteraction::openFileName(const QString& title, const QString& folder, const QString& filter, QString& chosen)
{
    const QString f = QFileDialog::getOpenFileName(DialogOwner(), title, folder, filter);
    if (f.isEmpty())
        return false;
    chosen = QDir::toNativeSeparators(f);
    return true;
}

bool QtInteraction::saveFileName(const QString& title, const QString& proposed, const QString& filter,
                                 const QString& defaultExtension, QString& chosen)
{
    QFileDialog dlg(DialogOwner(), title, proposed, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // Qt adds this only to a name typed without an extension: with "dat", "scan" becomes
    // "scan.dat" while "scan.txt" stays as it is.
    dlg.setDefaultSuffix(defaultExtension);
    dlg.selectFile(proposed);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    chosen = QDir::toNativeSeparators(dlg.selectedFiles().first());
    return true;
}

bool QtInteraction::saveFileNameFiltered(const QString& title, const QString& proposed, const QStringList& filters,
                                         int& filterIndex, QString& chosen)
{
    QFileDialog dlg(DialogOwner(), title, proposed);
    dlg.setObjectName(QStringLiteral("SaveAsDialog"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // The caller asks about every file the name stands for (a .raw and a .dat beside it).
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setNameFilters(filters);
    // filterIndex counts from 1: 2 selects filters.at(1). A value outside the list, such as 0,
    // leaves the dialog's own first choice.
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dlg.selectNameFilter(filters.at(filterIndex - 1));
    dlg.selectFile(proposed);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    chosen = QDir::toNativeSeparators(dlg.selectedFiles().first());
    // The picked filter goes back to the caller counted from 1 as well. If its text is not found
    // in the list, the caller's index stays as it was.
    const qsizetype picked = filters.indexOf(dlg.selectedNameFilter());
    if (picked >= 0)
        filterIndex = static_cast<int>(picked) + 1;
    return true;
}

bool QtInteraction::pickFolder(const QString& title, const QString& start, QString& chosen)
{
    const QString f = QFileDialog::getExistingDirectory(DialogOwner(), title, start);
    if (f.isEmpty())
        return false;
    chosen = QDir::toNativeSeparators(f);
    return true;
}

bool QtInteraction::openWithShell(const QString& target)
{
    // On a Linux desktop the desktop's own opener runs, watched, so that its failure is told.
    const QString platform = QGuiApplication::platformName();
    // The prefix test also takes in platform names such as "wayland-egl".
    if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")))
        return DesktopOpener::instance().open(target);
    // Elsewhere (another system, or no desktop at all) Qt's services open it.
    if (QDesktopServices::openUrl(ShellTargetUrl(target)))
        return true;
    ShowError(DesktopOpener::NoOpenerMessage(target, QString()));
    return false;
}

void QtInteraction::notify(const QString& message)
{
    // A plain message answers nothing, so the answer of the last real question stays.
    const int kept = DialogResult;
    // The two empty captions hide the other buttons, which gives the box its information icon, and
    // default 1 puts the focus on OK so that Enter closes it.
    AskUserBox(message, QStringLiteral("OK"), QString(), QString(), 1, nullptr);
    DialogResult = kept;
}

int QtInteraction::chooseOption(const QString& title, const QString& message, const QString& groupCaption,
                                const QStringList& options, int initial)
{
    OptionForm form(title, message, groupCaption, options, initial, DialogOwner());
    return form.ask();
}

void QtInteraction::showSigmaParams(bool older)
{
    // Until the dialogs are installed the request does nothing; calling an empty std::function
    // would throw.
    if (sigmaParamsDialog)
        sigmaParamsDialog(older);
}

bool QtInteraction::pickColor(const ColourRequest& request, qint32& chosen)
{
    return PickColourDialog(request, chosen);
}

} // namespace qm

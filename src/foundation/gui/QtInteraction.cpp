#include "foundation/gui/QtInteraction.h"

#include "foundation/Settings.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

namespace qm {

QtInteraction::QtInteraction() = default;
QtInteraction::~QtInteraction()
{
    delete progress_;
}

QWidget* QtInteraction::parentFor(int slot) const
{
    if (slot >= 0 && windowForSlot)
        return windowForSlot(slot);
    return QApplication::activeWindow();
}

int QtInteraction::askUser(const QString& message, const QString& caption1, const QString& caption2,
                           const QString& caption3, int defaultButton, int centreOnSlot)
{
    QMessageBox box(parentFor(centreOnSlot));
    box.setWindowTitle(QStringLiteral("Quillmark"));
    box.setText(message);
    const bool question = !caption2.isEmpty() || !caption3.isEmpty();
    box.setIcon(question ? QMessageBox::Question : QMessageBox::Information);
    QPushButton* buttons[3] = {nullptr, nullptr, nullptr};
    const QString captions[3] = {caption1, caption2, caption3};
    const QMessageBox::ButtonRole roles[3] = {QMessageBox::YesRole, QMessageBox::NoRole, QMessageBox::RejectRole};
    for (int i = 0; i < 3; ++i) {
        if (captions[i].isEmpty())
            continue;
        buttons[i] = box.addButton(QStringLiteral("&") + captions[i], roles[i]);
    }
    if (buttons[2])
        box.setEscapeButton(buttons[2]);
    const int focusIndex = defaultButton == 1 ? 0 : defaultButton == 0 ? 1 : defaultButton == -1 ? 2 : -1;
    if (focusIndex >= 0 && buttons[focusIndex])
        box.setDefaultButton(buttons[focusIndex]);
    DialogResult = -1;
    box.exec();
    int answer = -1;
    if (box.clickedButton() == buttons[0] && buttons[0])
        answer = 1;
    else if (box.clickedButton() == buttons[1] && buttons[1])
        answer = 0;
    DialogResult = answer;
    return answer;
}

void QtInteraction::showError(const QString& message)
{
    QApplication::beep();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quillmark"), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

bool QtInteraction::okCancel(const QString& title, const QString& message)
{
    DialogResult = -1;
    QMessageBox box(QMessageBox::NoIcon, title.isEmpty() ? QStringLiteral("Caption") : title, message,
                    QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    const bool ok = box.exec() == QMessageBox::Ok;
    DialogResult = ok ? 1 : -1;
    return ok;
}

void QtInteraction::saveErrorAlert(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Save File Error"), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void QtInteraction::progressBegin(const QString& title, const QString& message)
{
    delete progress_;
    progress_ = new QProgressDialog(message, QStringLiteral("Stop"), 0, 100, QApplication::activeWindow());
    progress_->setWindowTitle(title);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    // Stop only raises the flag; the running operation notices it after its current step and
    // closes the window itself, so the dialog must not hide and reset on its own.
    QObject::disconnect(progress_.data(), SIGNAL(canceled()), progress_.data(), SLOT(cancel()));
    QObject::connect(progress_.data(), &QProgressDialog::canceled, [] { DialogResult = -1; });
    progress_->show();
}

void QtInteraction::progressSetMessage(const QString& message)
{
    if (progress_)
        progress_->setLabelText(message);
}

void QtInteraction::progressSetRange(qint64 minimum, qint64 maximum)
{
    progressMin_ = minimum;
    progressMax_ = maximum;
    if (progress_)
        progress_->setRange(0, 1000);
}

void QtInteraction::progressSetValue(qint64 value)
{
    if (!progress_ || progressMax_ <= progressMin_)
        return;
    const qint64 scaled = (value - progressMin_) * 1000 / (progressMax_ - progressMin_);
    progress_->setValue(static_cast<int>(qBound<qint64>(qint64(0), scaled, qint64(1000))));
}

void QtInteraction::progressEnd()
{
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
    }
}

bool QtInteraction::openFileName(const QString& title, const QString& folder, const QString& filter, QString& chosen)
{
    const QString f = QFileDialog::getOpenFileName(QApplication::activeWindow(), title, folder, filter);
    if (f.isEmpty())
        return false;
    chosen = QDir::toNativeSeparators(f);
    return true;
}

bool QtInteraction::openFileNames(const QString& title, const QString& folder, const QString& filter,
                                  QStringList& chosen)
{
    const QStringList f = QFileDialog::getOpenFileNames(QApplication::activeWindow(), title, folder, filter);
    if (f.isEmpty())
        return false;
    chosen.clear();
    for (const QString& s : f)
        chosen << QDir::toNativeSeparators(s);
    return true;
}

bool QtInteraction::saveFileName(const QString& title, const QString& proposed, const QString& filter,
                                 const QString& defaultExtension, QString& chosen)
{
    QFileDialog dlg(QApplication::activeWindow(), title, proposed, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(defaultExtension);
    dlg.selectFile(proposed);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    chosen = QDir::toNativeSeparators(dlg.selectedFiles().first());
    return true;
}

bool QtInteraction::pickFolder(const QString& title, const QString& start, QString& chosen)
{
    const QString f = QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, start);
    if (f.isEmpty())
        return false;
    chosen = QDir::toNativeSeparators(f);
    return true;
}

bool QtInteraction::openWithShell(const QString& target)
{
    const QUrl url = target.contains(QStringLiteral("://")) || target.startsWith(QStringLiteral("mailto:"))
                         ? QUrl(target)
                         : QUrl::fromLocalFile(QDir::fromNativeSeparators(target));
    return QDesktopServices::openUrl(url);
}

void QtInteraction::notify(const QString& message)
{
    QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Quillmark"), message);
}

void QtInteraction::showSigmaParams(bool older)
{
    if (sigmaParamsDialog)
        sigmaParamsDialog(older);
}

} // namespace qm

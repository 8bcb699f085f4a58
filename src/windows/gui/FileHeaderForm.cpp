#include "windows/gui/FileHeaderForm.h"

#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qm {

namespace {
const QString kFileHeaderFormSection = QStringLiteral("FileHeaderForm");
}

FileHeaderForm::FileHeaderForm(std::function<QString()> headerText, std::function<QString()> windowCaption,
                               QWidget* parent)
    : QDialog(parent), headerText_(std::move(headerText)), windowCaption_(std::move(windowCaption))
{
    setObjectName(QStringLiteral("FileHeaderForm"));
    setWindowIcon(ProgramIcon());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    // The header is shown as written: lines are not wrapped, and it is never written back.
    Text1->setReadOnly(true);
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(Text1);
    resize(PxSize(7200, 5400));
    RestoreWindowPos(this, kFileHeaderFormSection);
    refresh();
}

void FileHeaderForm::refresh()
{
    QString text = headerText_ ? headerText_() : QString();
    // The loaders keep CR LF line ends; the box shows each as one line break.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (Text1->toPlainText() != text)
        Text1->setPlainText(text);
    setWindowTitle(QStringLiteral("Header-") + (windowCaption_ ? windowCaption_() : QString()));
}

bool FileHeaderForm::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        refresh();
    return QDialog::event(e);
}

void FileHeaderForm::done(int result)
{
    // Esc, the close box and the owner's closing all end here.
    SaveWindowPos(this, kFileHeaderFormSection);
    QDialog::done(result);
}

void ShowFileHeaderForm(QWidget* owner, std::function<QString()> headerText, std::function<QString()> windowCaption)
{
    FileHeaderForm form(std::move(headerText), std::move(windowCaption), owner);
    form.exec();
}

} // namespace qm

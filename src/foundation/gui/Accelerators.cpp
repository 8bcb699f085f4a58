/*
 * Lets a typed letter press a button of a form, and supplies shortcut keys for standard commands.
 * InstallAcceleratorKeys puts one filter on the form's buttons; it passes plain typed characters
 * to AcceleratorKeyPress, whose 0 means a button was pressed and the key is used up. StandardKeys
 * stands apart from this.
 */
#include "foundation/gui/Accelerators.h"

#include "foundation/QuestionBoxLayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace qm {

int AcceleratorKeyPress(QWidget* form, int keyAscii)
{
    if (!form || keyAscii <= 0)
        return keyAscii;
    QWidget* focus = form->focusWidget();
    if (!focus)
        focus = QApplication::focusWidget();
    // Elsewhere, as in a text field, the letter is input and must pass through.
    if (!qobject_cast<QPushButton*>(focus) && !qobject_cast<QCheckBox*>(focus) && !qobject_cast<QRadioButton*>(focus))
        return keyAscii;
    const QList<QPushButton*> buttons = form->findChildren<QPushButton*>();
    QStringList captions;
    // A hidden or disabled button leaves an empty caption in its place, so that an index into
    // captions also fits buttons: with the second of three disabled, a match on the third is still
    // 2.
    for (QPushButton* b : buttons)
        captions << (b->isVisibleTo(form) && b->isEnabled() ? b->text() : QString());
    const int i = AcceleratorIndex(captions, QChar(keyAscii));
    if (i < 0)
        return keyAscii;
    buttons[i]->click();
    return 0;
}

namespace {

class AcceleratorFilter : public QObject {
public:
    AcceleratorFilter(QWidget* form) : QObject(form), form_(form) {}

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        // A plain typed character only; Alt and Ctrl combinations are shortcuts.
        if (k->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
            return false;
        const QString text = k->text();
        // Space is left out because it presses the focused button itself.
        if (text.size() != 1 || !text[0].isPrint() || text[0].isSpace())
            return false;
        return AcceleratorKeyPress(form_, text[0].unicode()) == 0;
    }

private:
    QWidget* form_;
};

} // namespace

void InstallAcceleratorKeys(QWidget* form)
{
    // The form owns the filter, so form_ stays valid as long as the filter lives.
    auto* filter = new AcceleratorFilter(form);
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
        b->installEventFilter(filter);
}

QList<QKeySequence> StandardKeys(QKeySequence::StandardKey key)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    if (!keys.isEmpty())
        return keys;
    switch (key) {
    case QKeySequence::Open: return {QKeySequence(Qt::CTRL | Qt::Key_O)};
    case QKeySequence::Save: return {QKeySequence(Qt::CTRL | Qt::Key_S)};
    case QKeySequence::SaveAs: return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)};
    case QKeySequence::Print: return {QKeySequence(Qt::CTRL | Qt::Key_P)};
    case QKeySequence::Close: return {QKeySequence(Qt::CTRL | Qt::Key_W)};
    case QKeySequence::Quit: return {QKeySequence(Qt::CTRL | Qt::Key_Q)};
    case QKeySequence::HelpContents: return {QKeySequence(Qt::Key_F1)};
    // For other commands the caller gets an empty list.
    default: return {};
    }
}

} // namespace qm

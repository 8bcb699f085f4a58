#pragma once
// The file header window: the header of the data file the active data window has loaded, as
// the file loaders kept it, in a read-only box that scrolls both ways. The text and the caption
// are taken afresh each time the window is activated, so it shows the header of whichever data
// window is active then. Esc closes it; its place and size are kept under "FileHeaderForm".
#include <QDialog>
#include <QString>

#include <functional>

class QPlainTextEdit;

namespace qm {

class FileHeaderForm : public QDialog {
public:
    // headerText: the active window's header text; windowCaption: the active window's caption.
    FileHeaderForm(std::function<QString()> headerText, std::function<QString()> windowCaption,
                   QWidget* parent = nullptr);

    QPlainTextEdit* Text1 = nullptr;

    // Takes the text and the caption again.
    void refresh();

protected:
    bool event(QEvent* e) override;
    void done(int result) override;

private:
    std::function<QString()> headerText_;
    std::function<QString()> windowCaption_;
};

// "Show File Header": shows the header window modally over owner until it is closed.
void ShowFileHeaderForm(QWidget* owner, std::function<QString()> headerText, std::function<QString()> windowCaption);

} // namespace qm

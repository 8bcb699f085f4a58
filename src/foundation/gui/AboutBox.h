#pragma once
// The About box (also the start-up splash) and the debug window. The About box names the
// program and its version, shows the program and temporary folders (each opens in the file
// browser when clicked), links to the project's web site and support address, opens the
// release notes, and hides a "debug" button that switches the debug flag and shows the debug
// window.
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <functional>

class QPushButton;

namespace qm {

// The project's web site and support address shown as links; an empty one hides its link.
extern QString AboutWebAddress;
extern QString AboutSupportMail;

// A label that acts when clicked, with a link-shaped mouse pointer.
class ClickLabel : public QLabel {
public:
    explicit ClickLabel(QWidget* parent = nullptr);
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// Where Help > About puts the box against the data window's top-left corner.
inline constexpr int kAboutBelowWindowTwips = 1700;
inline constexpr int kAboutRightOfWindowTwips = 2000;

class AboutOrvik : public QDialog {
public:
    explicit AboutOrvik(QWidget* parent = nullptr);

    // The About box in use, made on demand; null when none is loaded.
    static AboutOrvik* current();
    // Shows the box without waiting, as the splash at start-up (centred on the screen), and
    // lets pending window events run once so that it is drawn.
    static AboutOrvik* showSplash();
    // Shows the box without waiting, its top-left corner kAboutBelowWindowTwips below and
    // kAboutRightOfWindowTwips right of the given window's (outer corners both), held on the screen.
    static AboutOrvik* showAt(QWidget* window);
    // Closes and destroys the box in use, if any.
    static void unload();

    // Refreshes the version, folder and instance texts (on every activation).
    void refresh();

    QLabel* Image1 = nullptr;
    ClickLabel* VersionLabel = nullptr;
    ClickLabel* AppDirLabel = nullptr;
    ClickLabel* TempDirLabel = nullptr;
    ClickLabel* MailLinkBox = nullptr;
    ClickLabel* WebLinkBox = nullptr;
    QPushButton* Command1 = nullptr;    // "Close"
    QPushButton* debugButton = nullptr; // "debug", drawn invisibly

    void reject() override { closeAndUnload(); }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void showDiagnostics();
    // Fixes the height to what the texts take at the box's fixed width.
    void fitToTexts();
    void closeAndUnload();
};

// The window that collects diagnostic lines while the debug flag is set. One window lives for
// the whole program: closing it by its close box hides it, so nothing that holds it is left
// with a dangling window.
class DebugForm : public QWidget {
public:
    explicit DebugForm(QWidget* parent = nullptr);
    static DebugForm& shared();
    // Whether the shared window has been made (tests).
    static bool exists();

    void appendLine(const QString& line);

    QPushButton* Command1 = nullptr; // "Clear"
    QLabel* Label1 = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;
};

} // namespace qm

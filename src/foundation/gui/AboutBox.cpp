/*
 * Builds the About box, which also serves as the splash, and the window that gathers debug lines.
 * A guarded pointer leads to each and turns null once its window is destroyed. showSplash and
 * showAt share one box through loadAbout and differ in where they put it. Its texts come from
 * refresh, which runs in the constructor and whenever the box is shown or activated;
 * showDiagnostics overwrites one of them until the next refresh, and both end in fitToTexts, which
 * sets the height. Closing clears the pointer before deleting, so a later call makes a new box.
 */
#include "foundation/gui/AboutBox.h"

#include "foundation/CommonSettings.h"
#include "foundation/PathUtils.h"
#include "foundation/ShellServices.h"
#include "foundation/Version.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

// Read once, in the constructor of AboutOrvik: set both before the box is made, since refresh does
// not read them again.
QString AboutWebAddress;
QString AboutSupportMail;

namespace {

QPointer<AboutOrvik> g_about;

// A folder as the box shows it: exactly its path, with a break opportunity that takes no room
// after each separator, so that a long path wraps at its separators without the blanks a
// message puts there.
QString folderForLabel(const QString& path)
{
    // The result is for display only, as the added characters make it no usable path; the click
    // handlers ask for the folder again. The reserve is a guess: "/opt/qm/bin" has 11 characters,
    // 13 are reserved and 14 needed, so the string grows by itself.
    QString out;
    out.reserve(path.size() + path.size() / 4);
    for (const QChar c : path) {
        out += c;
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            out += QChar(0x200B); // zero-width space
    }
    return out;
}

void styleAsLink(QLabel* l)
{
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette p = l->palette();
    // Set without a colour group, so the link colour holds for the inactive window too.
    p.setColor(QPalette::WindowText, p.color(QPalette::Link));
    l->setPalette(p);
}

} // namespace

// ---- ClickLabel ---------------------------------------------------------------------------

ClickLabel::ClickLabel(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Paths and addresses must show as they are, never be taken for markup, and the line breaks in
    // the folder text must count.
    setTextFormat(Qt::PlainText);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* e)
{
    // The base class goes first because onClick may close the whole box. Releasing the button
    // outside the label cancels the click, and a label without a handler does nothing.
    QLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
        onClick();
}

// ---- AboutOrvik ---------------------------------------------------------------------------

AboutOrvik::AboutOrvik(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutOrvik"));
    setAttribute(Qt::WA_DeleteOnClose);
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("About Quillmark"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(ProgramLogo(Px(1440)));
    Image1->setFixedSize(PxSize(1440, 1440));

    auto* name = new QLabel(QStringLiteral("Quillmark"), this);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    name->setFont(big);
    auto* maker = new QLabel(QStringLiteral("Backscattering, attenuation and absorption sensors on a serial line.\n"
                                            "Written by the Quillmark project."),
                             this);
    maker->setWordWrap(true);

    VersionLabel = new ClickLabel(this);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    VersionLabel->setToolTip(QStringLiteral("Open the release notes"));
    styleAsLink(VersionLabel);

    auto* appCaption = new QLabel(QStringLiteral("Application Directory:"), this);
    AppDirLabel = new ClickLabel(this);
    AppDirLabel->setObjectName(QStringLiteral("AppDirLabel"));
    AppDirLabel->setWordWrap(true);
    AppDirLabel->setToolTip(QStringLiteral("Open the program folder"));
    styleAsLink(AppDirLabel);
    auto* tempCaption = new QLabel(QStringLiteral("Temporary Data Directory:"), this);
    TempDirLabel = new ClickLabel(this);
    TempDirLabel->setObjectName(QStringLiteral("TempDirLabel"));
    TempDirLabel->setWordWrap(true);
    TempDirLabel->setToolTip(QStringLiteral("Open the temporary data folder"));
    styleAsLink(TempDirLabel);

    MailLinkBox = new ClickLabel(this);
    MailLinkBox->setObjectName(QStringLiteral("MailLinkBox"));
    MailLinkBox->setText(AboutSupportMail);
    MailLinkBox->setVisible(!AboutSupportMail.isEmpty());
    styleAsLink(MailLinkBox);
    WebLinkBox = new ClickLabel(this);
    WebLinkBox->setObjectName(QStringLiteral("WebLinkBox"));
    WebLinkBox->setText(AboutWebAddress);
    WebLinkBox->setVisible(!AboutWebAddress.isEmpty());
    styleAsLink(WebLinkBox);

    Command1 = new QPushButton(QStringLiteral("Close"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setMinimumWidth(Px(1215));
    Command1->setDefault(true);
    // The debug button is there to be found, not seen: flat, without a caption colour.
    debugButton = new QPushButton(QStringLiteral("debug"), this);
    debugButton->setObjectName(QStringLiteral("debugButton"));
    debugButton->setFlat(true);
    // Keeps Tab from stopping on a button nobody can see.
    debugButton->setFocusPolicy(Qt::NoFocus);
    debugButton->setStyleSheet(QStringLiteral("QPushButton { border: none; color: transparent; background: transparent; }"));
    // Room for its caption all the same, so that nothing of the box is cut off.
    debugButton->setFixedSize(std::max(Px(600), debugButton->fontMetrics().horizontalAdvance(debugButton->text()) + Px(60)),
                              Px(375));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(Px(240), Px(240), Px(240), Px(180));
    grid->setHorizontalSpacing(Px(240));
    grid->setVerticalSpacing(Px(60));
    grid->addWidget(Image1, 0, 0, 4, 1, Qt::AlignTop);
    grid->addWidget(name, 0, 1);
    grid->addWidget(VersionLabel, 1, 1);
    grid->addWidget(maker, 2, 1);
    grid->setRowMinimumHeight(3, Px(120));
    grid->addWidget(appCaption, 4, 0, 1, 2);
    grid->addWidget(AppDirLabel, 5, 0, 1, 2);
    grid->addWidget(tempCaption, 6, 0, 1, 2);
    grid->addWidget(TempDirLabel, 7, 0, 1, 2);
    grid->setRowMinimumHeight(8, Px(120));
    grid->addWidget(WebLinkBox, 9, 0, 1, 2);
    grid->addWidget(MailLinkBox, 10, 0, 1, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(debugButton);
    row->addStretch(1);
    row->addWidget(Command1);
    grid->addLayout(row, 11, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // fitToTexts works out the height for this width, so the width has to be fixed before refresh
    // runs below.
    setFixedWidth(Px(7020));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    VersionLabel->onClick = [this] {
        OpenHelpFile(QStringLiteral("releasenotes.htm"));
        closeAndUnload();
    };
    // Unlike the other links, this one leaves the box open.
    AppDirLabel->onClick = [] { OpenFolderWithShell(GetAppFolder()); };
    TempDirLabel->onClick = [this] {
        OpenFolderWithShell(GetTempFolder());
        closeAndUnload();
    };
    // The label holds the bare address, without the break characters of the folder labels, so its
    // text can be opened directly.
    WebLinkBox->onClick = [this] {
        OpenWithShell(WebLinkBox->text());
        closeAndUnload();
    };
    MailLinkBox->onClick = [this] {
        OpenWithShell(QStringLiteral("mailto:") + MailLinkBox->text());
        closeAndUnload();
    };
    connect(Command1, &QPushButton::clicked, this, [this] { closeAndUnload(); });
    connect(debugButton, &QPushButton::clicked, this, [] {
        // Any value other than 0 counts as on, so the next click always brings the flag back to 0.
        if (DebugMode == 0) {
            DebugMode = 1;
            DebugForm& d = DebugForm::shared();
            d.show();
            d.raise();
        } else {
            DebugMode = 0; // the debug window stays open
        }
    });

    // The box sees key presses before its controls.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // Comes last because it writes to the labels and measures the finished layout.
    refresh();
}

AboutOrvik* AboutOrvik::current()
{
    return g_about.data();
}

namespace {

// The box has no parent, so no window destroys it: closeAndUnload or unload must. A box still
// loaded is used again, so showAt simply moves a splash that is still up.
AboutOrvik* loadAbout()
{
    if (!g_about)
        g_about = new AboutOrvik;
    return g_about.data();
}

} // namespace

AboutOrvik* AboutOrvik::showSplash()
{
    AboutOrvik* box = loadAbout();
    // The size must be settled before the outer frame is measured for centring. On a 1920 by 1080
    // screen starting at 0,0 the centre is 959,539, so an outer size of 480 by 360 puts the corner
    // at 719,359.
    box->adjustSize();
    const QRect screen = ScreenRectFor(nullptr);
    const QSize outer = OuterGeometry(box).size();
    MoveOuter(box, screen.center() - QPoint(outer.width() / 2, outer.height() / 2));
    KeepFormOnScreen(box);
    box->show();
    QCoreApplication::processEvents();
    return box;
}

AboutOrvik* AboutOrvik::showAt(QWidget* window)
{
    AboutOrvik* box = loadAbout();
    // Down and in from the window's corner, so that its title, menus and tool bar stay in sight.
    if (window)
        MoveOuter(box, OuterGeometry(window).topLeft() + QPoint(Px(kAboutRightOfWindowTwips), Px(kAboutBelowWindowTwips)));
    KeepFormOnScreen(box);
    box->show();
    // The box may already be open behind other windows, where show alone changes nothing.
    box->raise();
    box->activateWindow();
    return box;
}

// Deletes at once, unlike closeAndUnload, so it must not be called from a handler of the box or
// its controls: they would return into a destroyed object.
void AboutOrvik::unload()
{
    if (g_about) {
        AboutOrvik* box = g_about.data();
        g_about = nullptr;
        box->hide();
        delete box;
    }
}

// Runs inside click and key handlers of the box's own controls, so deletion waits for the event
// loop. The pointer is cleared now, so that loadAbout cannot hand out a box about to go; the test
// spares the pointer when this box is not the shared one.
void AboutOrvik::closeAndUnload()
{
    if (g_about == this)
        g_about = nullptr;
    hide();
    deleteLater();
}

void AboutOrvik::refresh()
{
    VersionLabel->setText(QStringLiteral("Version ") + QString::fromLatin1(kProgramVersion));
    AppDirLabel->setText(folderForLabel(GetAppFolder()));
    QString temp = folderForLabel(GetLongPath(GetTempFolder()));
    // The first copy shows the folder alone; copy 2 adds a line "Instance 2".
    if (InstanceNumber > 1)
        temp += QLatin1Char('\n') + QStringLiteral("Instance ") + QString::number(InstanceNumber);
    TempDirLabel->setText(temp);
    fitToTexts();
}

void AboutOrvik::fitToTexts()
{
    // The box is a fixed one, neither resized nor maximised by the operator: its width is its
    // own, its height just what its texts take at that width, so that a long folder or the
    // diagnostics are never cut off and nothing can be dragged open below them.
    setMinimumHeight(0);
    // Together with the line above this lifts the fixed height left by the previous call, which
    // had set both limits.
    setMaximumHeight(QWIDGETSIZE_MAX);
    if (QLayout* l = layout())
        l->activate();
    // Wrapped labels make the height depend on the width. The larger value wins: 410 for the width
    // against a minimum of 380 gives 410.
    const int height = hasHeightForWidth() ? std::max(heightForWidth(width()), minimumSizeHint().height())
                                           : sizeHint().height();
    setFixedHeight(height);
}

bool AboutOrvik::event(QEvent* e)
{
    // Refreshing before the base class handles the event gives the box its new height first. It
    // also puts the folder text back after showDiagnostics.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        refresh();
    return QDialog::event(e);
}

// Watches the child widgets that existed when the constructor installed it. A key with Shift, Ctrl
// or Alt brings up the diagnostics, and false lets the key still reach its control.
bool AboutOrvik::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
            showDiagnostics();
            return false;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Gets the keys the controls leave unhandled, so diagnostics may be written a second time with the
// same text. Escape returns early, since the base class would otherwise reject the box and unload
// it again.
void AboutOrvik::keyPressEvent(QKeyEvent* e)
{
    if (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        showDiagnostics();
    if (e->key() == Qt::Key_Escape) {
        Command1->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void AboutOrvik::showDiagnostics()
{
    // A copy numbered above 1 was started while another copy ran.
    const bool previous = InstanceNumber > 1;
    // The number after "handle" is the process id.
    TempDirLabel->setText(QStringLiteral("Prev Instance: ") + (previous ? QStringLiteral("True") : QStringLiteral("False"))
                          + QLatin1Char('\n') + QStringLiteral("Current directory: ")
                          + QDir::toNativeSeparators(QDir::currentPath()) + QLatin1Char('\n')
                          + QStringLiteral("handle: ") + QString::number(QCoreApplication::applicationPid()));
    fitToTexts();
}

// ---- DebugForm ----------------------------------------------------------------------------

namespace {
QPointer<DebugForm> g_debug;
}

DebugForm::DebugForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("DebugForm"));
    setWindowIcon(ProgramIcon());
    setWindowTitle(QStringLiteral("Form1"));
    Command1 = new QPushButton(QStringLiteral("Clear"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Px(120), Px(120), std::max(Px(1095), Command1->sizeHint().width()), Px(375));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setWordWrap(true);
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Label1->setGeometry(Px(120), Px(600), Px(4575), Px(5535));
    connect(Command1, &QPushButton::clicked, this, [this] { Label1->clear(); });
    // Once the resize event arrives, the text area becomes 4890 - 120 = 4770 by 6150 - 600 = 5550
    // twips, replacing the size given above.
    resize(PxSize(4890, 6150));
}

DebugForm& DebugForm::shared()
{
    if (!g_debug) {
        g_debug = new DebugForm;
        // A widget must not outlive the application object, so the window, which has no parent, is
        // deleted as the program quits.
        if (qApp)
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, g_debug.data(), &QObject::deleteLater);
    }
    return *g_debug;
}

bool DebugForm::exists()
{
    return !g_debug.isNull();
}

// Joins with a line break only when there is text already: "a" then "b" gives two lines, with no
// blank one on top. An empty line added to an empty window leaves it empty.
void DebugForm::appendLine(const QString& line)
{
    const QString old = Label1->text();
    Label1->setText(old.isEmpty() ? line : old + QLatin1Char('\n') + line);
}

// Label1 belongs to no layout, so nothing else makes it follow the window.
void DebugForm::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The text takes the rest of the window below and right of its corner, never less than
    // nothing.
    const int left = Label1->x();
    const int top = Label1->y();
    Label1->resize(std::max(0, width() - left), std::max(0, height() - top));
}

} // namespace qm

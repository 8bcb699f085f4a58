// The processing-parameter dialogs and the sigma switch in real data windows: the Processing
// menu and the menus the messages name, which sigma dialog opens, a failing box, Cancel, OK,
// the example following typed keys, and the switch's buttons and Graph menu items.
#include "DataWindowFixture.h"
#include "calibration/ProcessingParams.h"
#include "calibration/PureWater.h"
#include "plotting/ChartModel.h"
#include "windows/ProgramWindows.h"
#include "windows/Reprocessing.h"
#include "windows/gui/ProcessingParamsForms.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace qm;

namespace {

// Opens real data windows and the two parameter dialogs, and follows a change from a box or menu
// item to the globals SigmaParams and BbPrefs. OK also calls the save functions in
// processingStore(), which tests replace with counters, so a refused or cancelled dialog can be
// told from a stored one. Menu entries are looked up by their visible text, for which plain drops
// the access key marks. A modal dialog blocks the statement that opens it, so whenShown must queue
// the test's actions beforehand.
QString plain(QString s)
{
    return s.remove(QLatin1Char('&'));
}

// Searches the whole window by object name, at whatever depth, and returns null if there is no
// such action.
QAction* item(DataWindow* w, const char* name)
{
    return w->findChild<QAction*>(QLatin1String(name));
}

// The buttons of the switch share one object name, so the qmIndex property tells them apart: 0
// goes with SigmaOffItem and 1 with SigmaOnItem.
QRadioButton* sigmaOption(DataWindow* w, int index)
{
    for (QRadioButton* b : w->findChildren<QRadioButton*>(QStringLiteral("SigmaOption")))
        if (b->property("qmIndex").toInt() == index)
            return b;
    return nullptr;
}

// Looks at the menu bar's own entries, not at submenus, and returns null when no menu has that
// name.
QMenu* menuNamed(DataWindow* w, const QString& name)
{
    for (QAction* a : w->menuBar()->actions())
        if (a->menu() && plain(a->text()) == name)
            return a->menu();
    return nullptr;
}

QAction* itemNamed(QMenu* menu, const QString& name)
{
    // Accepting null lets callers pass the result of menuNamed straight in; a missing menu then
    // reads as a missing item.
    if (!menu)
        return nullptr;
    // The trailing dots are dropped as well because messages leave them out: "&Sigma
    // Parameters..." and "Sigma Parameters" count as the same item.
    for (QAction* a : menu->actions())
        if (plain(a->text()).remove(QStringLiteral("...")) == name)
            return a;
    return nullptr;
}

// Runs act on the modal dialog the next statement opens.
template <typename Dialog>
void whenShown(std::function<void(Dialog*)> act)
{
    // The timer fires in the event loop of the dialog opened next. By then whenShown has returned,
    // so act is captured by copy; whatever act itself refers to must live until the dialog closes.
    // The action has to close the dialog, or the statement that opened it does not return.
    QTimer::singleShot(0, [act] {
        auto* d = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(d);
    });
}

class ProcessingDialogs : public test::DataWindowFixture {
protected:
    void SetUp() override
    {
        DataWindowFixture::SetUp();
        // The tests type and compare numbers with a decimal point, which a system locale with a
        // decimal comma would upset.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SigmaParams = DefaultSigmaParams(QString());
        // A fixed number for a* makes the example results the same in each run.
        SigmaParams.aStar = {0.04, QString()};
        BbPrefs = DefaultBbPrefs();
    }
    void TearDown() override
    {
        DataWindowFixture::TearDown();
        QLocale::setDefault(saved_);
        // Drops the save functions a test has set: they hold references to its local counters,
        // which are gone by now.
        processingStore() = {};
    }
    // A default-constructed QLocale takes the default locale of that moment. The fixture is built
    // before SetUp runs, so this is the locale to return to.
    QLocale saved_;
};

TEST_F(ProcessingDialogs, EveryMessageNamesAMenuThatHoldsItsItem)
{
    DataWindow* w = open();
    ASSERT_NE(w, nullptr);
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("b.csv"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Holds no pair of numbers, so both calculations below fail to get a value from the file and
    // report a message naming a menu.
    f.write("none\n");
    f.close();
    SigmaParamsType p = SigmaParams;
    p.aStar = {kValueFromFile, broken};
    p.bTilde = {kValueFromFile, broken};
    GetSigmaAdjustment(p, 532, false);
    GetSigmaCoefficient(p, 532);
    QStringList messages = ui.errors();
    ASSERT_EQ(messages.size(), 2);
    // This message is not provoked here; its text is added by hand so that the same check covers
    // it.
    messages << QStringLiteral("The detected instrument has older firmware that does not support internal calibration "
                               "data.  Use the Select Calibration File command under the File menu to load a suitable "
                               "calibration.");
    // Matches either a quoted item or "the ... command", followed by its menu. From "the Select
    // Calibration File command under the File menu" it takes "Select Calibration File" in group 2
    // and "File" in group 3.
    const QRegularExpression names(QStringLiteral("(?:'([^']+)'|the (.+) command) under the (\\w+) menu"));
    for (const QString& m : messages) {
        const QRegularExpressionMatch match = names.match(m);
        ASSERT_TRUE(match.hasMatch()) << m.toStdString();
        const QString item = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        EXPECT_NE(itemNamed(menuNamed(w, match.captured(3)), item), nullptr) << m.toStdString();
    }
}

TEST_F(ProcessingDialogs, SigmaParametersOpensTheOlderFormOnlyWhilePureWaterIsIncluded)
{
    DataWindow* w = open();
    ASSERT_NE(w, nullptr);
    QAction* sigmaItem = itemNamed(menuNamed(w, QStringLiteral("Processing")), QStringLiteral("Sigma Parameters"));
    ASSERT_NE(sigmaItem, nullptr);
    for (bool older : {false, true}) {
        SigmaParams.includePurewater = older;
        // Stays empty if the dialog does not open, so the comparison of names below fails in that
        // case too.
        QString opened;
        bool aboutTabShown = true;
        whenShown<SigmaParamsForm>([&](SigmaParamsForm* d) {
            opened = d->objectName();
            aboutTabShown = d->SSTab->isTabVisible(2);
            d->Cancel_Button->click();
        });
        // Returns after the queued action has pressed Cancel, so opened and aboutTabShown are set
        // when they are checked.
        sigmaItem->trigger();
        EXPECT_EQ(opened, older ? QStringLiteral("SigmaParamsFormOld") : QStringLiteral("SigmaParamsFormNew"));
        EXPECT_EQ(aboutTabShown, !older);
    }
    bool bbOpened = false;
    whenShown<BbParamsForm>([&](BbParamsForm* d) {
        bbOpened = true;
        d->Cancel_Button->click();
    });
    itemNamed(menuNamed(w, QStringLiteral("Processing")), QStringLiteral("Backscattering Parameters"))->trigger();
    EXPECT_TRUE(bbOpened);
}

TEST_F(ProcessingDialogs, TheItemsAreDisabledForAHarrier2)
{
    DataWindow* w = open();
    ASSERT_NE(w, nullptr);
    DataWindowController& c = *windowManager().window(0);
    for (InstrumentType type : {TypeHarrier2, TypeBrillon6, TypeOsprey}) {
        // No instrument is needed: the type is written into the record and configureGraphWindow
        // applies it. The Harrier 2 comes first, so the next type also shows that the items are
        // enabled again.
        c.record().InstType = type;
        c.configureGraphWindow();
        EXPECT_EQ(item(w, "SigmaParamsItem")->isEnabled(), type != TypeHarrier2) << type;
        EXPECT_EQ(item(w, "bbParamsItem")->isEnabled(), type != TypeHarrier2) << type;
    }
}

TEST_F(ProcessingDialogs, AFailingBoxKeepsTheDialogOpenCancelChangesNothingOkStores)
{
    const SigmaParamsType before = SigmaParams;
    int saves = 0;
    processingStore().saveSigma = [&saves](const SigmaParamsType&) { ++saves; };
    {
        SigmaParamsForm form(false, TypeBrillon6, programWindows());
        form.show();
        QLineEdit* wavelength = form.box(SigmaBox::Wavelength);
        wavelength->selectAll();
        // The example follows the box key by key: 351 gives a result, and one Backspace leaves 35,
        // for which dashes replace the number.
        QTest::keyClicks(wavelength, QStringLiteral("351"));
        EXPECT_EQ(form.aExampleLabel->text(), QStringLiteral(" 0.018"));
        QTest::keyClick(wavelength, Qt::Key_Backspace);
        EXPECT_EQ(form.aExampleLabel->text(), QStringLiteral("-----")); // 35 nm
        QLineEdit* c = form.box(SigmaBox::C);
        c->selectAll();
        QTest::keyClicks(c, QStringLiteral("2"));
        // Both boxes hold changed text at this point, so the comparison with the copy taken at the
        // start shows that Cancel discards it.
        form.Cancel_Button->click();
    }
    EXPECT_EQ(SigmaParams, before);
    EXPECT_EQ(saves, 0);

    SigmaParamsForm form(false, TypeBrillon6, programWindows());
    form.show();
    QLineEdit* bTilde = form.box(SigmaBox::BTilde);
    // Just above the upper limit of 0.04 that the message names.
    bTilde->setText(QStringLiteral("0.041"));
    // Leaves the tab that holds the failing box, so that OK has to bring tab 0 back before it can
    // select the text there.
    form.SSTab->setCurrentIndex(1);
    form.OKButton->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(ui.errors().value(0), QStringLiteral("Please enter either a valid file name or a numeric value between "
                                                   "0.005 and 0.04 for the backscattering probability."));
    EXPECT_EQ(form.SSTab->currentIndex(), 0);
    EXPECT_EQ(bTilde->selectedText(), QStringLiteral("0.041"));
    EXPECT_EQ(saves, 0);
    bTilde->setText(QStringLiteral("0.02"));
    // The second option takes c from the calculation stored as cUseBR, which needs no P, so that
    // box is disabled.
    form.cOption[1]->click();
    EXPECT_FALSE(form.box(SigmaBox::P)->isEnabled());
    form.OKButton->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(SigmaParams.bTilde.Value, 0.02);
    EXPECT_TRUE(SigmaParams.cUseBR);
    // One save after two presses of OK: the refused one stored nothing.
    EXPECT_EQ(saves, 1);
}

// After a file is chosen with Browse, Enter presses OK and does not open the file dialog again.
TEST_F(ProcessingDialogs, AfterBrowseEnterPressesOk)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("btilde.csv"));
    {
        // The inner block closes the file, so its two lines are on disk before the form is given
        // the path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("400,0.02\n700,0.02\n");
    }
    int saves = 0;
    processingStore().saveSigma = [&saves](const SigmaParamsType&) { ++saves; };
    SigmaParamsForm form(false, TypeBrillon6, programWindows());
    form.show();
    form.activateWindow();
    QTest::qWaitForWindowActive(&form, 2000);
    QPushButton* browse = form.BrowseButton[0];
    browse->setFocus();
    // Must be queued before the key press, because Space clicks the focused button and the picker
    // asks for its answer at once.
    ui.queueFile(file);
    QTest::keyClick(browse, Qt::Key_Space);
    QLineEdit* bTilde = form.box(SigmaBox::BTilde);
    EXPECT_EQ(bTilde->text(), file);
    EXPECT_EQ(bTilde->cursorPosition(), file.size());
    // The focus has moved from Browse to OK. Enter is then sent to whichever widget has the focus,
    // so a focus left on Browse would show up as a dialog that stays open.
    EXPECT_EQ(form.focusWidget(), form.OKButton);
    QTest::keyClick(form.focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(form.isVisible()) << "Enter pressed OK";
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(SigmaParams.bTilde.FileName, file);
}

// A Browse that was cancelled leaves the focus in the box it would have filled, its text as it was
// and the caret at its end: a typed letter is added there, neither an access key ("o" would press
// OK and store the settings, "a" open About) nor a replacement of the path.
TEST_F(ProcessingDialogs, AfterACancelledBrowseTheBoxTakesWhatIsTyped)
{
    int saves = 0;
    processingStore().saveSigma = [&saves](const SigmaParamsType&) { ++saves; };
    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "older form" : "current form");
        SigmaParamsForm form(older, TypeBrillon6, programWindows());
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 5000));
        // In the order of BrowseButton: the same index gives a button and the box it fills.
        const SigmaBox boxes[] = {SigmaBox::BTilde, SigmaBox::Aw, SigmaBox::AStar};
        for (int index = 0; index < 3; ++index) {
            QPushButton* browse = form.BrowseButton[static_cast<size_t>(index)];
            if (!browse)
                continue; // the current form has no pure-water file
            SCOPED_TRACE(index);
            QLineEdit* box = form.box(boxes[index]);
            box->setText(QStringLiteral("/data/spectra/file%1.csv").arg(index));
            // The caret is put inside the path so that finding it at the end afterwards is the
            // work of the cancelled Browse.
            box->setCursorPosition(3);
            const QString before = box->text();
            QTest::mouseClick(browse, Qt::LeftButton); // nothing queued: the picker is cancelled
            EXPECT_EQ(form.focusWidget(), box);
            // Whatever the box does as it takes the focus has been done.
            QCoreApplication::processEvents();
            // The second pass handles events that were posted while the first one ran.
            QCoreApplication::processEvents();
            EXPECT_EQ(box->text().toStdString(), before.toStdString());
            EXPECT_FALSE(box->hasSelectedText()) << box->selectedText().toStdString();
            EXPECT_EQ(box->cursorPosition(), before.size());
            for (Qt::Key key : {Qt::Key_O, Qt::Key_A}) {
                QTest::keyClick(form.focusWidget(), key);
                EXPECT_TRUE(form.isVisible());
                EXPECT_EQ(ui.count(ScriptedInteraction::Kind::Shell), 0) << "no About page";
            }
            // Both letters must stand at the end, so file0.csv becomes file0.csvoa. A selected
            // path would have been replaced by them.
            EXPECT_EQ(box->text().toStdString(), (before + QStringLiteral("oa")).toStdString());
        }
        form.Cancel_Button->click();
    }
    EXPECT_EQ(saves, 0);
}

TEST_F(ProcessingDialogs, RestoreDefaultsIsHiddenOnTheMerlinTab)
{
    SigmaParamsForm form(false, TypeMerlin, programWindows());
    form.show();
    // For a Merlin the current form opens on its third tab, where the defaults button is hidden.
    EXPECT_EQ(form.SSTab->currentIndex(), 2);
    EXPECT_FALSE(form.DefaultsButton->isVisible());
    form.SSTab->setCurrentIndex(1);
    EXPECT_TRUE(form.DefaultsButton->isVisible());
    form.box(SigmaBox::P)->setText(QStringLiteral("0.9"));
    form.box(SigmaBox::C)->setText(QStringLiteral("7"));
    // Restores P from 0.9 to 0.6 and selects the first c option, but leaves the 7 typed for C
    // alone.
    form.DefaultsButton->click();
    EXPECT_EQ(form.box(SigmaBox::P)->text(), QStringLiteral("0.6"));
    EXPECT_EQ(form.box(SigmaBox::C)->text(), QStringLiteral("7"));
    EXPECT_TRUE(form.cOption[0]->isChecked());
}

TEST_F(ProcessingDialogs, TheOlderFormCalculatesOnRequestWithPureWater)
{
    SigmaParamsForm form(true, TypeMerlin, programWindows());
    form.show();
    // The older form hides the third tab, so even for a Merlin it opens on the first.
    EXPECT_EQ(form.SSTab->currentIndex(), 0);
    // The older form has no live example label, and the pointer is null. Its result goes to
    // aCalcBox when Calculate is pressed, which is why the box is still empty after Aw is typed.
    EXPECT_EQ(form.aExampleLabel, nullptr);
    form.box(SigmaBox::Aw)->setText(QStringLiteral("0"));
    EXPECT_TRUE(form.aCalcBox->text().isEmpty());
    form.CalculateButton->click();
    EXPECT_EQ(form.aCalcBox->text(), QStringLiteral(" 0.0261"));
    // This value is refused with one message, and the earlier result stays in aCalcBox.
    form.box(SigmaBox::Aw)->setText(QStringLiteral("10.5"));
    form.CalculateButton->click();
    EXPECT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(form.aCalcBox->text(), QStringLiteral(" 0.0261"));
}

TEST_F(ProcessingDialogs, TheBackscatteringDialogRefusesAChiThatIsNoNumber)
{
    int saves = 0;
    processingStore().saveBbPrefs = [&saves](const BbPrefsType&) { ++saves; };
    // The choice of pure water is kept as five separate flags, one for each option button. They
    // are cleared together before one is set, so the form finds a single choice.
    BbPrefs.OrvikRecommended = BbPrefs.MorelSalt = BbPrefs.CustomPure = BbPrefs.NoPure = false;
    BbPrefs.MorelFresh = true;
    BbParamsForm form(programWindows());
    form.show();
    EXPECT_TRUE(form.PureWaterOption[2]->isChecked());
    EXPECT_FALSE(form.box(BbBox::Beta0)->isEnabled());
    // The value Beta0 can be edited only with this option; the choice loaded before it left the
    // box disabled.
    form.PureWaterOption[3]->click();
    EXPECT_TRUE(form.box(BbBox::Beta0)->isEnabled());
    EXPECT_EQ(form.box(BbBox::Beta0)->text(), QStringLiteral("8.34E-05"));
    form.box(BbBox::Chi)->setText(QStringLiteral("one"));
    form.OKButton->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(ui.errors().value(0), QStringLiteral("Please enter a numeric value for the conversion factor χ."));
    EXPECT_EQ(saves, 0);
    form.box(BbBox::Chi)->setText(QStringLiteral("1.2"));
    form.PureWaterOption[1]->click();
    // Read before the click, so the check holds whichever way the default stands: the stored flag
    // must be its opposite.
    const bool betaWasIncluded = form.includeBetaDataCheck->isChecked();
    form.includeBetaDataCheck->click();
    form.OKButton->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(BbPrefs.MorelSalt);
    EXPECT_FLOAT_EQ(BbPrefs.chi, 1.2f);
    EXPECT_EQ(BbPrefs.IncludeBetaInDatFiles, !betaWasIncluded);
    EXPECT_EQ(saves, 1);
}

TEST_F(ProcessingDialogs, TheBackscatteringDialogsButtonsAnswerTheirAccessKeys)
{
    const BbPrefsType before = BbPrefs;
    BbParamsForm form(programWindows());
    form.show();
    // Makes a change first, so that Cancel has something to discard.
    form.PureWaterOption[4]->click();
    form.PureWaterOption[4]->setFocus();
    // "c" on an option button presses "&Cancel": nothing is stored.
    QTest::keyClick(form.PureWaterOption[4], Qt::Key_C);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(BbPrefs, before);

    BbParamsForm again(programWindows());
    again.show();
    again.PureWaterOption[4]->click();
    again.PureWaterOption[4]->setFocus();
    // The same steps with the access key of OK, on a new form because the first is closed: this
    // time NoPure is stored.
    QTest::keyClick(again.PureWaterOption[4], Qt::Key_O);
    EXPECT_FALSE(again.isVisible());
    EXPECT_TRUE(BbPrefs.NoPure);
}

TEST_F(ProcessingDialogs, TheSwitchSwapsACombinedInstrumentsSeriesAndTwiceRestoresTheChart)
{
    DataWindow* w = open();
    ASSERT_NE(w, nullptr);
    DataWindowController& c = *windowManager().window(0);
    c.record().InstType = TypeOsprey;
    c.configureGraphWindow();
    ChartModel& chart = c.chart();
    const int n = chart.allocation(1);
    // Points count from 1. The second series is twice the first, so a swap shows at any point:
    // point 7 starts with 0.007 and 0.014.
    for (int p = 1; p <= n; ++p) {
        chart.setY(1, 1, p, 0.001 * p);
        chart.setY(1, 2, p, 0.002 * p);
    }
    // Sets the starting state to sigma off, so the values just written belong to that position of
    // the switch.
    w->setNoSigmaSelected(true);
    EXPECT_TRUE(item(w, "SigmaOffItem")->isChecked());
    EXPECT_FALSE(item(w, "SigmaOnItem")->isChecked());

    // Choosing the other button exchanges the two series, so point 7 now reads 0.014 and 0.007,
    // and the check marks in the Graph menu follow.
    sigmaOption(w, 1)->click();
    EXPECT_EQ(chart.y(1, 1, 7), 0.014);
    EXPECT_EQ(chart.y(1, 2, 7), 0.007);
    EXPECT_TRUE(item(w, "SigmaOnItem")->isChecked());
    EXPECT_FALSE(item(w, "SigmaOffItem")->isChecked());
    // The chosen item again changes nothing.
    item(w, "SigmaOnItem")->trigger();
    // A second swap would have brought back 0.007.
    EXPECT_EQ(chart.y(1, 1, 7), 0.014);
    EXPECT_TRUE(item(w, "SigmaOnItem")->isChecked());

    item(w, "SigmaOffItem")->trigger();
    EXPECT_TRUE(sigmaOption(w, 0)->isChecked());
    EXPECT_TRUE(item(w, "SigmaOffItem")->isChecked());
    EXPECT_FALSE(item(w, "SigmaOnItem")->isChecked());
    for (int p = 1; p <= n; ++p) {
        // Exact comparison is intended: the values are exchanged and not recalculated, so two
        // swaps must return the same numbers without rounding.
        ASSERT_EQ(chart.y(1, 1, p), 0.001 * p);
        ASSERT_EQ(chart.y(1, 2, p), 0.002 * p);
    }
}

TEST_F(ProcessingDialogs, TheSwitchHidesWithItsMenuItemsForAHarrier2)
{
    DataWindow* w = open();
    ASSERT_NE(w, nullptr);
    // Sets the visibility directly instead of going through an instrument type, so this covers
    // just the link between the buttons and their menu items.
    w->setSigmaButtonsVisible(false);
    // Lets pending events run before the visibility of the buttons and items is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(sigmaOption(w, 0)->isVisible());
    EXPECT_FALSE(item(w, "SigmaOffItem")->isVisible());
    w->setSigmaButtonsVisible(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sigmaOption(w, 0)->isVisible());
    EXPECT_TRUE(item(w, "SigmaOnItem")->isVisible());
}

} // namespace

// The colour dialog: its palette, where the focus starts, and the four ways out (a swatch, the
// current colour, "Auto", "Cancel"), by mouse and by keyboard, through PickColor as its callers
// open it. Also run on a screen scaled to 200% (QT_SCALE_FACTOR=2, a run of its own).
#include "foundation/gui/ColourPick.h"

#include "DialogTestSupport.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/QtInteraction.h"

#include <QGridLayout>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace qm;
using qm::test::whenOpen;

namespace {

// One palette entry: its index in ColorSwatch, its place in the grid and its colour. Indices do
// not follow the grid throughout: 0 to 15 fill columns 0 to 3 row by row, 16 to 23 fill columns 4
// and 5 row by row, and 24 to 27 climb column 6 from the bottom. Neighbours on screen can
// therefore have distant indices, such as 7 and 18.
struct Swatch {
    int index, column, row;
    qint32 colour;
};

// The palette as the operator knows it (0x00BBGGRR).
const Swatch kPalette[] = {
    {0, 0, 0, 0x00FFFFFF},  {1, 1, 0, 0x00FFFFD0},  {2, 2, 0, 0x00E0FFE0},  {3, 3, 0, 0x00D0FFFF},
    {4, 0, 1, 0x00C0C0C0},  {5, 1, 1, 0x00FFC0C0},  {6, 2, 1, 0x0080FF80},  {7, 3, 1, 0x0080FFFF},
    {8, 0, 2, 0x00808080},  {9, 1, 2, 0x00FF0000},  {10, 2, 2, 0x0000C000}, {11, 3, 2, 0x0000FFFF},
    {12, 0, 3, 0x00000000}, {13, 1, 3, 0x00800000}, {14, 2, 3, 0x00008000}, {15, 3, 3, 0x0000C0C0},
    {16, 4, 0, 0x00C0E0FF}, {17, 5, 0, 0x00E0E0FF}, {18, 4, 1, 0x0080C0FF}, {19, 5, 1, 0x008080FF},
    {20, 4, 2, 0x000080FF}, {21, 5, 2, 0x000000FF}, {22, 4, 3, 0x000040C0}, {23, 5, 3, 0x00000080},
    {24, 6, 3, 0x00800080}, {25, 6, 2, 0x00E000E0}, {26, 6, 1, 0x00FF80FF}, {27, 6, 0, 0x00FFE0FF},
};

ColourRequest request(qint32 current, bool automatic = false, bool showCurrent = true, bool showAuto = true)
{
    ColourRequest r;
    r.current = current;
    r.isAutomatic = automatic;
    r.showCurrent = showCurrent;
    r.showAutomatic = showAuto;
    // Top and left differ, so mixing them up would show in the dialog's position.
    r.top = 1200;
    r.left = 1500;
    return r;
}

// Opens the dialog as PickColor does and plays the operator in it; the answer and the colour.
struct Outcome {
    // False when the dialog was cancelled; chosen then still has the value pickWith put in
    // beforehand.
    bool chose;
    qint32 chosen;
};
// Runs PickColor against the real Qt interaction. The operator's part is handed to whenOpen first,
// because PickColor does not return until the dialog has closed. operatorDoes must therefore end
// by closing the dialog, with a button or a key.
Outcome pickWith(const ColourRequest& r, std::function<void(ColorSelectForm*)> operatorDoes)
{
    QtInteraction qt;
    setInteraction(&qt);
    bool played = false;
    whenOpen(QStringLiteral("ColorSelectForm"), [&](QWidget* w) {
        played = true;
        operatorDoes(static_cast<ColorSelectForm*>(w));
    });
    // Neither in the palette nor used by a request, so finding it afterwards proves that nothing
    // was written.
    qint32 chosen = 0x00ABCDEF;
    const bool chose = PickColor(r.current, r.isAutomatic, r.showCurrent, r.showAutomatic, r.top, r.left, chosen);
    // qt is a local, so it is taken out before it is destroyed.
    setInteraction(nullptr);
    // Without this, a dialog that never opened would skip the operator's checks unnoticed.
    EXPECT_TRUE(played) << "the dialog was shown";
    return {chose, chosen};
}

// Keys go to the widget that has the focus, so each press starts from where the last one ended. A
// failed ASSERT here leaves only this helper, not the test that called it.
void press(ColorSelectForm* f, int key)
{
    ASSERT_NE(f->focusWidget(), nullptr);
    QTest::keyClick(f->focusWidget(), Qt::Key(key));
}

// Width and height are those of the grabbed image, in its own pixels, so this finds the middle at
// any screen scale.
QColor centreOf(QWidget* w)
{
    const QImage img = w->grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

TEST(ColorSelectForm, ColoursReadRedFromTheLowByte)
{
    struct Case {
        qint32 colour;
        QColor shown;
    } cases[] = {
        {0x000000FF, QColor(255, 0, 0)},   {0x0000FF00, QColor(0, 255, 0)}, {0x00FF0000, QColor(0, 0, 255)},
        {0x000080FF, QColor(255, 128, 0)}, {0x00123456, QColor(0x56, 0x34, 0x12)},
    };
    for (const Case& c : cases) {
        // Each colour is converted both ways. 0x00123456 has blue 0x12, green 0x34 and red 0x56,
        // three different values, so swapped bytes cannot go unnoticed.
        EXPECT_EQ(ColourToQColor(c.colour), c.shown) << std::hex << c.colour;
        EXPECT_EQ(QColorToColour(c.shown), c.colour) << std::hex << c.colour;
    }
}

TEST(ColorSelectForm, EverySwatchStandsInItsPlaceInItsColour)
{
    ColorSelectForm form;
    // prepare() is enough to fill and lay out the form, so places and colours are checked without
    // opening it.
    form.prepare(request(0x00123456));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Select Color"));
    const QRect first = form.ColorSwatch[0]->geometry();
    // The step from one column (row) to the next, from swatches 1 and 4.
    const int across = form.ColorSwatch[1]->geometry().left() - first.left();
    const int down = form.ColorSwatch[4]->geometry().top() - first.top();
    // A step wider than a swatch means a gap between neighbours. The positions below are multiples
    // of these steps, hence the ASSERT.
    ASSERT_GT(across, first.width());
    ASSERT_GT(down, first.height());
    for (const Swatch& s : kPalette) {
        SCOPED_TRACE(testing::Message() << "swatch " << s.index);
        ColourButton* b = form.ColorSwatch[size_t(s.index)];
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->objectName(), QStringLiteral("ColorSwatch"));
        // All swatches share one object name, so this property is what tells them apart.
        EXPECT_EQ(b->property("qmIndex").toInt(), s.index);
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_EQ(b->backColour(), s.colour);
        // Swatch 25, for example, in column 6 and row 2, stands 6 steps across and 2 steps down
        // from swatch 0.
        EXPECT_EQ(b->geometry().topLeft(), first.topLeft() + QPoint(s.column * across, s.row * down));
        EXPECT_EQ(b->width(), b->height()) << "square";
        EXPECT_GE(b->width(), Px(495));
        EXPECT_EQ(centreOf(b), ColourToQColor(s.colour)) << "painted in its colour";
    }
    // Red and blue are written out here, without ColourToQColor, so a conversion that is wrong on
    // both sides of the check above would still be caught.
    EXPECT_EQ(centreOf(form.ColorSwatch[21]), QColor(255, 0, 0));
    EXPECT_EQ(centreOf(form.ColorSwatch[9]), QColor(0, 0, 255));

    // Under the swatches: the current colour below the first column, then "Auto" and "Cancel".
    EXPECT_EQ(form.CurrentColorButton->geometry().left(), first.left());
    EXPECT_GT(form.CurrentColorButton->geometry().top(), form.ColorSwatch[12]->geometry().bottom());
    EXPECT_TRUE(form.CurrentColorButton->text().isEmpty());
    EXPECT_EQ(form.CurrentColorButton->toolTip(), QStringLiteral("Current color setting"));
    EXPECT_EQ(centreOf(form.CurrentColorButton), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(form.AutoButton->text(), QStringLiteral("Auto"));
    EXPECT_EQ(form.AutoButton->toolTip(), QStringLiteral("Selects color automatically, based on sensor wavelength"));
    EXPECT_EQ(form.ColorCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(form.AutoButton->geometry().bottom(), form.CurrentColorButton->geometry().bottom());
    EXPECT_EQ(form.ColorCancel->geometry().bottom(), form.CurrentColorButton->geometry().bottom());
    // "Auto" starts no further left than column 3, and "Cancel" ends no further right than column
    // 6.
    EXPECT_GE(form.AutoButton->geometry().left(), form.ColorSwatch[15]->geometry().left());
    EXPECT_GT(form.ColorCancel->geometry().left(), form.AutoButton->geometry().right());
    EXPECT_LE(form.ColorCancel->geometry().right(), form.ColorSwatch[24]->geometry().right());
}

// The first that applies gets the focus: "Auto" when the colour is automatic, then the swatch of
// the current colour, then the current colour's own button if it is shown, and otherwise "Cancel".
TEST(ColorSelectForm, TheFocusStartsOnTheColourInForce)
{
    struct Case {
        qint32 current;
        bool automatic, showCurrent;
        const char* focused;  // object name
        int swatch;           // its index, or -1
    } cases[] = {
        {0x000000FF, false, true, "ColorSwatch", 21},
        {0x00FFFFFF, false, true, "ColorSwatch", 0},
        {0x00FFE0FF, false, false, "ColorSwatch", 27},
        {0x00123456, false, true, "CurrentColorButton", -1},  // no swatch of that colour
        {0x00123456, false, false, "ColorCancel", -1},
        {0x000000FF, true, true, "AutoButton", -1},           // automatic, whatever the colour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.current << (c.automatic ? " automatic" : ""));
        const Outcome out = pickWith(request(c.current, c.automatic, c.showCurrent), [&](ColorSelectForm* f) {
            QWidget* focus = f->focusWidget();
            ASSERT_NE(focus, nullptr);
            EXPECT_EQ(focus->objectName(), QString::fromLatin1(c.focused));
            if (c.swatch >= 0) {
                EXPECT_EQ(focus, f->ColorSwatch[size_t(c.swatch)]);
            }
            // Also closes the dialog, which lets pickWith return.
            QTest::keyClick(focus, Qt::Key_Escape);
        });
        EXPECT_FALSE(out.chose) << "Escape cancels";
        EXPECT_EQ(out.chosen, 0x00ABCDEF);
    }
}

TEST(ColorSelectForm, EachButtonPicksItsColourAndCancelChangesNothing)
{
    struct Case {
        const char* what;
        // A function rather than a pointer, because the buttons do not exist until the dialog is
        // open.
        std::function<QAbstractButton*(ColorSelectForm*)> button;
        // Empty stands for a cancelled dialog.
        std::optional<qint32> chosen;
    } cases[] = {
        {"swatch 9", [](ColorSelectForm* f) { return f->ColorSwatch[9]; }, 0x00FF0000},
        {"swatch 20", [](ColorSelectForm* f) { return f->ColorSwatch[20]; }, 0x000080FF},
        {"current colour", [](ColorSelectForm* f) { return f->CurrentColorButton; }, 0x00123456},
        {"Auto", [](ColorSelectForm* f) { return f->AutoButton; }, kAutomaticColour},
        {"Cancel", [](ColorSelectForm* f) { return f->ColorCancel; }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int pressed = 0;
        qint32 selected = 0;
        const Outcome out = pickWith(request(0x00123456), [&](ColorSelectForm* f) {
            // Reads the form's own result as it finishes, while the form is certain to exist.
            QObject::connect(f, &QDialog::finished, [&, f] {
                pressed = f->ButtonPressed;
                selected = f->ColorSelected;
            });
            QTest::mouseClick(c.button(f), Qt::LeftButton);
        });
        EXPECT_EQ(out.chose, c.chosen.has_value());
        EXPECT_EQ(out.chosen, c.chosen.value_or(0x00ABCDEF));
        // The four ways of choosing all give 1; the colour is what tells them apart.
        EXPECT_EQ(pressed, c.chosen ? 1 : -1);
        // The preset is the current colour, so after "Cancel" ColorSelected looks just as if that
        // colour had been kept. Only ButtonPressed tells the two cases apart.
        EXPECT_EQ(selected, c.chosen.value_or(0x00123456)) << "Cancel leaves the preset";
    }
}

TEST(ColorSelectForm, ArrowKeysWalkThePaletteAndEnterPicks)
{
    // From red (swatch 21, column 5 row 2): right, right again at the edge, down, down into the
    // row of buttons ("Cancel"), up into the palette, left, up; Enter picks orange (swatch 20).
    std::vector<QString> walked;
    const Outcome out = pickWith(request(0x000000FF), [&](ColorSelectForm* f) {
        // Names the focused widget, with its index added for a swatch, as in "ColorSwatch21".
        auto where = [f] {
            QWidget* w = f->focusWidget();
            return w->objectName() + (w->objectName() == QStringLiteral("ColorSwatch")
                                          ? QString::number(w->property("qmIndex").toInt())
                                          : QString());
        };
        // The starting place is recorded too, so eight keys give nine entries.
        walked.push_back(where());
        // Going down from swatch 24 in column 6 leads to "Cancel", but going up again enters at
        // swatch 23 in column 5. The two steps left cross from column 4 to column 3, from index 22
        // to 15, and the last step up ends on swatch 11.
        for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Left,
                        Qt::Key_Left, Qt::Key_Up}) {
            press(f, key);
            walked.push_back(where());
        }
        press(f, Qt::Key_Return);
    });
    const std::vector<QString> expected{
        QStringLiteral("ColorSwatch21"), QStringLiteral("ColorSwatch25"), QStringLiteral("ColorSwatch25"),
        QStringLiteral("ColorSwatch24"), QStringLiteral("ColorCancel"),   QStringLiteral("ColorSwatch23"),
        QStringLiteral("ColorSwatch22"), QStringLiteral("ColorSwatch15"), QStringLiteral("ColorSwatch11")};
    EXPECT_EQ(walked, expected);
    EXPECT_TRUE(out.chose);
    EXPECT_EQ(out.chosen, 0x0000FFFF) << "yellow, swatch 11";
}

TEST(ColorSelectForm, TheKeyboardReachesTheButtonsUnderThePalette)
{
    // From the black swatch down to the current colour, right to "Auto", Enter: automatic.
    const Outcome automatic = pickWith(request(0x00000000), [](ColorSelectForm* f) {
        // Black is swatch 12, in the bottom row of column 0, so one step down leaves the palette.
        EXPECT_EQ(f->focusWidget(), f->ColorSwatch[12]);
        press(f, Qt::Key_Down);
        EXPECT_EQ(f->focusWidget(), f->CurrentColorButton);
        press(f, Qt::Key_Right);
        EXPECT_EQ(f->focusWidget(), f->AutoButton);
        // Key_Enter is the key on the number pad and Key_Return the one on the main keyboard; both
        // have to pick.
        press(f, Qt::Key_Enter);
    });
    EXPECT_TRUE(automatic.chose);
    EXPECT_EQ(automatic.chosen, kAutomaticColour);

    // Without the two optional buttons the keys pass them by; Enter on "Cancel" cancels.
    const Outcome cancelled = pickWith(request(0x00000000, false, false, false), [](ColorSelectForm* f) {
        // The same step from swatch 12 as before, but with the current colour and "Auto" hidden it
        // lands on "Cancel".
        press(f, Qt::Key_Down);
        EXPECT_EQ(f->focusWidget(), f->ColorCancel);
        press(f, Qt::Key_Left);
        EXPECT_EQ(f->focusWidget(), f->ColorCancel) << "nothing shown to its left";
        press(f, Qt::Key_Return);
    });
    EXPECT_FALSE(cancelled.chose);
    EXPECT_EQ(cancelled.chosen, 0x00ABCDEF);

    // Enter on the current colour keeps it.
    const Outcome kept = pickWith(request(0x00123456), [](ColorSelectForm* f) {
        // No swatch has this colour, so the focus already starts on its button.
        EXPECT_EQ(f->focusWidget(), f->CurrentColorButton);
        press(f, Qt::Key_Return);
    });
    // Keeping the current colour counts as a choice, unlike a cancel, even though the colour is
    // the same.
    EXPECT_TRUE(kept.chose);
    EXPECT_EQ(kept.chosen, 0x00123456);
}

TEST(ColorSelectForm, OpensWhereItsCallerPlacesIt)
{
    const Outcome out = pickWith(request(0x000000FF), [](ColorSelectForm* f) {
        // Left becomes x and top becomes y, each converted by Px.
        EXPECT_EQ(f->pos(), QPoint(Px(1500), Px(1200)));
        EXPECT_TRUE(f->isModal());
        QTest::mouseClick(f->ColorCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(out.chose);
}

TEST(ColorSelectForm, SwatchesAreDrawnForTheScreensScale)
{
    ColorSelectForm form;
    form.prepare(request(0x00123456));
    const qreal dpr = form.devicePixelRatioF();
    // Qt reads this variable when the application starts, so it cannot be changed from inside a
    // test. If it is not set the value reads as 0 and the check is skipped.
    if (qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2) {
        EXPECT_EQ(dpr, 2.0) << "the run at 200%";
    }
    ColourButton* red = form.ColorSwatch[21];
    const QPixmap shown = red->grab();
    // A widget's size is in device-independent pixels and the grabbed picture's in real ones: at a
    // scale of 2, a swatch 40 wide gives a picture 80 wide.
    EXPECT_EQ(shown.size(), red->size() * dpr) << "a pixel of the picture for each pixel of the screen";
    const QImage img = shown.toImage();
    // The colour fills all but a thin frame: the frame and the focus ring keep to a few
    // device-independent pixels whatever the scale.
    int filled = 0;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, img.height() / 2) == QColor(255, 0, 0))
            ++filled;
    // Frame and focus ring may take 8 device-independent pixels across both sides together, which
    // is 16 pixels of the picture at a scale of 2.
    EXPECT_GE(filled, img.width() - int(8 * dpr));
}

} // namespace

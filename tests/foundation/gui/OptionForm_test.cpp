// The window of exclusive options: what it shows and the option it answers with, closed by "OK"
// or by its close box.
#include "foundation/gui/OptionForm.h"

#include "DialogTestSupport.h"
#include "foundation/gui/QtInteraction.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace qm;
using qm::test::whenOpen;

namespace {

const QStringList kOptions{QStringLiteral("1 Day"), QStringLiteral("1 Week"), QStringLiteral("1 Month"),
                           QStringLiteral("3 Months")};

TEST(OptionForm, ShowsTheMessageTheFrameAndTheOptions)
{
    OptionForm form(QStringLiteral("Calibration Due"), QStringLiteral("It is old."), QStringLiteral("Next Reminder"),
                    kOptions, 0);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Calibration Due"));
    EXPECT_EQ(form.MessageText->text(), QStringLiteral("It is old."));
    EXPECT_EQ(form.Frame1->title(), QStringLiteral("Next Reminder"));
    ASSERT_EQ(form.Options.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form.Options[i]->text(), kOptions[i]);
    EXPECT_TRUE(form.Options[0]->isChecked());
    EXPECT_EQ(form.CloseButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(form.CloseButton->isDefault());
    EXPECT_EQ(form.selected(), 0);
}

TEST(OptionForm, AnswersWithTheOptionSelectedWhenItCloses)
{
    struct Case {
        const char* name;
        int pick;        // -1: leave the initial option
        bool byCloseBox; // else "OK"
        int answer;
    };
    const Case cases[] = {
        {"OK untouched", -1, false, 0},
        {"close box untouched", -1, true, 0},
        {"1 Month and OK", 2, false, 2},
        {"3 Months and the close box", 3, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        whenOpen(QStringLiteral("OptionForm"), [c](QWidget* w) {
            auto* form = static_cast<OptionForm*>(w);
            if (c.pick >= 0)
                form->Options[c.pick]->click();
            if (c.byCloseBox)
                form->close();
            else
                form->CloseButton->click();
        });
        QtInteraction ui;
        EXPECT_EQ(ui.chooseOption(QStringLiteral("Calibration Due"), QStringLiteral("m"), QStringLiteral("Next Reminder"),
                                  kOptions, 0),
                  c.answer);
    }
}

} // namespace

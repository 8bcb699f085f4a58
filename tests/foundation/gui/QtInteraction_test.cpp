#include "foundation/gui/QtInteraction.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qm;

namespace {

QProgressDialog* openProgressDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible())
            return p;
    return nullptr;
}

// Presses the button with this caption in the next message box to open.
void pressInNextBox(const QString& caption)
{
    QTimer::singleShot(0, [caption] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == caption)
                    b->click();
        }
    });
}

} // namespace

TEST(QtInteraction, StopInTheProgressDialogRaisesTheCancelFlagOnly)
{
    QtInteraction qt;
    DialogResult = 1;
    qt.progressBegin(QStringLiteral("Quillmark Processing"), QStringLiteral("cast.raw; cast.cal"));
    qt.progressSetRange(0, 1000);
    qt.progressSetValue(250);
    QProgressDialog* dialog = openProgressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Quillmark Processing"));
    EXPECT_EQ(dialog->labelText(), QStringLiteral("cast.raw; cast.cal"));
    EXPECT_EQ(dialog->value(), 250);

    auto* stop = dialog->findChild<QPushButton*>();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
    stop->click();
    EXPECT_EQ(DialogResult, -1);
    // The window stays until the running operation closes it.
    EXPECT_TRUE(dialog->isVisible());
    qt.progressEnd();
    EXPECT_EQ(openProgressDialog(), nullptr);
}

TEST(QtInteraction, AskUserAnswersByButton)
{
    QtInteraction impl;
    Interaction& qt = impl;
    pressInNextBox(QStringLiteral("&Don't Save"));
    EXPECT_EQ(qt.askUser(QStringLiteral("Save changes?"), QStringLiteral("Save As..."), QStringLiteral("Don't Save"),
                         QStringLiteral("Cancel")),
              0);
    EXPECT_EQ(DialogResult, 0);
    pressInNextBox(QStringLiteral("&No"));
    EXPECT_EQ(qt.askUser(QStringLiteral("Read the notes?"), QStringLiteral("Yes"), QString(), QStringLiteral("No")), -1)
        << "the third button answers -1";
    pressInNextBox(QStringLiteral("&Yes"));
    EXPECT_EQ(qt.askUser(QStringLiteral("Read the notes?"), QStringLiteral("Yes"), QString(), QStringLiteral("No")), 1);
}

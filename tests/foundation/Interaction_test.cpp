#include "foundation/ConsoleInteraction.h"
#include "foundation/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace qm;

TEST(Interaction, ScriptedAnswersInOrderAndRecordsQuestions)
{
    ScriptedInteraction s;
    s.install();
    s.queueAnswer(0);
    s.queueAnswer(1);
    EXPECT_EQ(AskUser(QStringLiteral("Save?"), QStringLiteral("Save As..."), QStringLiteral("Don't Save"),
                      QStringLiteral("Cancel")),
              0);
    EXPECT_EQ(DialogResult, 0);
    EXPECT_EQ(AskUser(QStringLiteral("Again?"), QStringLiteral("Yes"), {}, QStringLiteral("No")), 1);
    EXPECT_EQ(AskUser(QStringLiteral("Unscripted"), QStringLiteral("Yes"), {}, QStringLiteral("No")), -1)
        << "an unscripted question answers as a close without answer";
    EXPECT_EQ(s.questions(), (QStringList{"Save?", "Again?", "Unscripted"}));
    ShowError(QStringLiteral("Port not found"));
    EXPECT_EQ(s.errors(), QStringList{"Port not found"});
}

TEST(Interaction, ScriptedStopPressesStopAfterUpdates)
{
    ScriptedInteraction s;
    s.install();
    DialogResult = 1;
    interaction().progressBegin(QStringLiteral("Quillmark Processing"), QStringLiteral("a.raw; a.cal"));
    int steps = 0;
    s.stopAfterProgressUpdates(3);
    while (DialogResult != -1 && steps < 100)
        interaction().progressSetValue(++steps);
    EXPECT_EQ(steps, 3);
    interaction().progressEnd();
}

TEST(Interaction, UninstallRestoresConsole)
{
    {
        ScriptedInteraction s;
        s.install();
        EXPECT_EQ(&interaction(), &s);
    }
    EXPECT_NE(dynamic_cast<ConsoleInteraction*>(&interaction()), nullptr);
}

TEST(Interaction, ConsoleTakesDefaultOrCancelsWhenDefaultIsHidden)
{
    std::FILE* sink = std::tmpfile();
    ConsoleInteraction c(sink);
    EXPECT_EQ(c.askUser(QStringLiteral("Q"), QStringLiteral("Yes"), {}, QStringLiteral("No"), 1, -1), 1);
    EXPECT_EQ(c.askUser(QStringLiteral("Q"), QStringLiteral("Yes"), {}, QStringLiteral("No"), 0, -1), -1);
    QString chosen = QStringLiteral("unchanged");
    EXPECT_FALSE(c.openFileName({}, {}, {}, chosen));
    EXPECT_EQ(chosen, QStringLiteral("unchanged"));
    std::fclose(sink);
}

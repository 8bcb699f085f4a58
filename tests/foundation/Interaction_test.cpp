#include "foundation/ConsoleInteraction.h"
#include "foundation/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace qm;

TEST(Interaction, ScriptedAnswersInOrderAndRecordsQuestions)
{
    ScriptedInteraction s;
    s.install();
    s.queueAnswer(0);
    s.queueAnswer(1);
    // An answer is the button's place: 1 for the first text, 0 for the second, -1 for the third or
    // for closing.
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
    // The loop below ends at -1, so a value left by an earlier question must be cleared first.
    DialogResult = 1;
    interaction().progressBegin(QStringLiteral("Quillmark Processing"), QStringLiteral("a.raw; a.cal"));
    int steps = 0;
    s.stopAfterProgressUpdates(3);
    // The limit of 100 steps keeps the test from running forever if the stop is never pressed.
    while (DialogResult != -1 && steps < 100)
        interaction().progressSetValue(++steps);
    EXPECT_EQ(steps, 3);
    interaction().progressEnd();
}

TEST(Interaction, UninstallRestoresConsole)
{
    {
        // Nothing uninstalls s by name; leaving the block destroys it, and that alone must bring
        // the console back.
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
    // The default 0 is the second button, whose text is empty here, so the cancel value -1 is
    // answered instead.
    EXPECT_EQ(c.askUser(QStringLiteral("Q"), QStringLiteral("Yes"), {}, QStringLiteral("No"), 0, -1), -1);
    QString chosen = QStringLiteral("unchanged");
    EXPECT_FALSE(c.openFileName({}, {}, {}, chosen));
    EXPECT_EQ(chosen, QStringLiteral("unchanged"));
    std::fclose(sink);
}

namespace {

// What a console draws for a run of progress values, from the title line on.
std::string consoleProgress(qint64 minimum, qint64 maximum, const std::vector<qint64>& values,
                            const std::function<void(ConsoleInteraction&, size_t)>& between = {})
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* sink = open_memstream(&text, &size);
    {
        // The inner block ends the console's life before the stream it writes to is closed.
        ConsoleInteraction c(sink);
        c.progressBegin(QStringLiteral("T"), QStringLiteral("m"));
        c.progressSetRange(minimum, maximum);
        for (size_t i = 0; i < values.size(); ++i) {
            c.progressSetValue(values[i]);
            if (between)
                between(c, i);
        }
        c.progressEnd();
    }
    // The text and size of open_memstream are complete once the stream is flushed or closed, so
    // they are read after this; the buffer must then be freed.
    std::fclose(sink);
    std::string out(text, size);
    std::free(text);
    return out;
}

} // namespace

TEST(Interaction, ConsoleDrawsEachFivePercentStepOnce)
{
    struct Case {
        const char* what;
        qint64 minimum;
        qint64 maximum;
        std::vector<qint64> values;
        std::string drawn;
    };
    std::vector<qint64> everyValue;
    for (qint64 v = 0; v <= 40; ++v)
        everyValue.push_back(v);
    // Percentages are cut, not rounded, and a value is drawn when its step of five differs from
    // the last one: 120 of 1000 is 12%, and 149, at 14%, is in the same step. Values outside the
    // range count as its ends, so 5000 adds nothing after 1000. In the long file 30070112 is just
    // under half and shows 49%; times 100 it would not fit in 32 bits.
    const std::vector<Case> cases = {
        {"every value of a range of 40", 0, 40, everyValue,
         "\r  0%\r  5%\r 10%\r 15%\r 20%\r 25%\r 30%\r 35%\r 40%\r 45%\r 50%\r 55%\r 60%\r 65%\r 70%\r 75%"
         "\r 80%\r 85%\r 90%\r 95%\r100%"},
        {"a range that 100 does not divide", 0, 7, {0, 1, 2, 3, 4, 5, 6, 7},
         "\r  0%\r 14%\r 28%\r 42%\r 57%\r 71%\r 85%\r100%"},
        {"back and forth", 0, 1000, {500, 100, 120, 149, 150, 600, 599, 1000, 5000, -3},
         "\r 50%\r 10%\r 15%\r 60%\r 59%\r100%\r  0%"},
        {"the first value of a step, after a minimum", 100, 300, {109, 110, 119, 120, 299, 300},
         "\r  4%\r  5%\r 10%\r 99%\r100%"},
        {"a range of a long file", 0, qint64(60140098) + 128, {0, 3007011, 3007012, 30070112, 30070113, 60140226},
         "\r  0%\r  5%\r 49%\r 50%\r100%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(consoleProgress(c.minimum, c.maximum, c.values), "T: m\n" + c.drawn + "\n") << c.what;

    // A line written meanwhile ends the bar's line; the same step is drawn again after it.
    const std::string drawn = consoleProgress(0, 100, {50, 51, 52}, [](ConsoleInteraction& c, size_t i) {
        if (i == 0)
            c.notify(QStringLiteral("note"));
    });
    // 51 is in the same step as 50 and is drawn just because of the note; 52 is not drawn again.
    EXPECT_EQ(drawn, "T: m\n\r 50%\nnote\n\r 51%\n");
}

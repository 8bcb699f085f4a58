// The finishing of texts the operator reads: access keys of a box's buttons.
#include "foundation/OperatorText.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The index of the caption whose access key is `key`; -1 when none.
int keyOwner(const QStringList& marked, QChar key)
{
    for (int i = 0; i < marked.size(); ++i) {
        const qsizetype amp = marked[i].indexOf(QLatin1Char('&'));
        if (amp >= 0 && amp + 1 < marked[i].size() && marked[i][amp + 1].toCaseFolded() == key)
            return i;
    }
    return -1;
}

} // namespace

TEST(OperatorText, AccessKeysOfABoxAreDistinct)
{
    struct Case {
        QStringList captions, marked;
    };
    const Case cases[] = {
        {{"Close File", "", "Cancel"}, {"&Close File", "", "C&ancel"}},
        {{"Save As...", "Don'tSave", "Cancel"}, {"&Save As...", "&Don'tSave", "&Cancel"}},
        {{"Save", "Save As...", "Stop"}, {"&Save", "S&ave As...", "S&top"}},
        {{"OK", "", ""}, {"&OK", "", ""}},
        {{"OK", "Next", "No"}, {"&OK", "N&ext", "&No"}}, // a later key is left free for "No"
        {{"OK", "Ok", "K"}, {"&OK", "O&k", "K"}},         // two letters for three captions
        {{"Fish & Chips", "Far"}, {"&Fish && Chips", "F&ar"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithDistinctAccessKeys(c.captions), c.marked) << c.captions.join('/').toStdString();
}

// Every question the program asks takes its buttons from these captions: whichever three of
// them stand in one box, each has a key of its own, and the caption reads as given.
TEST(OperatorText, EveryQuestionOfTheProgramHasDistinctAccessKeys)
{
    const QStringList used{"Yes",        "No",          "Cancel",     "OK",        "Save",         "Discard",
                           "Stop",       "Next",        "Save As...", "Don'tSave", "Don't Save",   "Close Later",
                           "This Window", "New Window", "Start Over", "Accept",    "Continue",     "Select Cal",
                           "Overwrite",  "Near",        "Far",        "Erase",     "Don't Delete", "Delete",
                           "Connect",    "Close File",  ""};
    for (const QString& a : used)
        for (const QString& b : used)
            for (const QString& c : used) {
                if (a.isEmpty() || (a == b && !a.isEmpty()) || (b == c && !b.isEmpty()) || (a == c))
                    continue;
                const QStringList marked = WithDistinctAccessKeys({a, b, c});
                QString keys;
                for (int i = 0; i < 3; ++i) {
                    const QString shown = QString(marked[i]).remove(QLatin1Char('&'));
                    ASSERT_EQ(shown, QStringList({a, b, c})[i]);
                    if (shown.isEmpty())
                        continue;
                    const qsizetype amp = marked[i].indexOf(QLatin1Char('&'));
                    ASSERT_GE(amp, 0) << (a + '/' + b + '/' + c).toStdString();
                    const QChar key = marked[i][amp + 1].toCaseFolded();
                    ASSERT_FALSE(keys.contains(key)) << (a + '/' + b + '/' + c).toStdString();
                    keys += key;
                    EXPECT_EQ(keyOwner(marked, key), i);
                }
            }
}

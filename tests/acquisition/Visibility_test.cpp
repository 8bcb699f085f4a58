#include "acquisition/Visibility.h"
#include "foundation/ScriptedInteraction.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace qm;

namespace {

// A table whose value at (albedo a, zenith z, layer k) is 100 k + 10 a + z, written in the file
// order: per layer, per albedo, one line of the seven zenith values.
QByteArray tableText(int count = 336)
{
    QByteArray out;
    int n = 0;
    for (int k = 0; k < 6; ++k)
        for (int a = 0; a < 8; ++a) {
            for (int z = 0; z < 7; ++z) {
                if (n++ >= count)
                    return out;
                out += QByteArray::number(100 * k + 10 * a + z);
                out += z < 6 ? "," : "\r\n";
            }
        }
    return out;
}

void write(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

const char* const kNames[] = {"QStarTheta180.csv", "QTtheta180.csv", "QTphi0.csv", "QTphi90.csv", "QTphi180.csv"};

} // namespace

TEST(VizorParams, WithoutTablesEverythingIsZero)
{
    VizorParams v;
    EXPECT_TRUE(v.InitOK());
    EXPECT_EQ(v.QStar(0.5f, 30, 0, 2), 0.0f);
    EXPECT_EQ(v.QStar(0.5f, 30, 9, 2), 0.0f);
}

TEST(VizorParams, LoadedTablesInterpolate)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    for (const char* name : kNames)
        write(folder + name, tableText());
    VizorParams v;
    ASSERT_TRUE(v.InitArrays(folder, nullptr));
    EXPECT_TRUE(v.InitOK());
    // Albedo 0.5 is index 3, zenith 30 index 3: layer 0 value 10 * 3 + 3 = 33.
    EXPECT_NEAR(v.QStar(0.5f, 30, 0, 0), 33.0f, 1e-3);
    // x = 1 sums the layers: sum over k of (100 k + 33) = 1500 + 198 = 1698.
    EXPECT_NEAR(v.QStar(0.5f, 30, 3, 1), 1698.0f, 1e-2);
    // Halfway between zeniths 30 and 45 (indexes 3 and 4): 33.5; albedo 0.55 between 33 and 43: 38.
    EXPECT_NEAR(v.QStar(0.5f, 37.5f, 1, 0), 33.5f, 1e-3);
    EXPECT_NEAR(v.QStar(0.55f, 30, 2, 0), 38.0f, 1e-3);
    // Outside the axes the edge rows are used, without extrapolation.
    EXPECT_NEAR(v.QStar(0.1f, 80, 0, 0), 6.0f, 1e-3);  // albedo index 0, zenith index 6
    EXPECT_NEAR(v.QStar(0.95f, 0, 0, 0), 70.0f, 1e-3); // albedo index 7, zenith index 0
}

TEST(VizorParams, ShortTableFailsWithTheReadMessage)
{
    ScriptedInteraction ui;
    ui.install();
    QTemporaryDir dir;
    const QString path = dir.path() + "/QTphi0.csv";
    write(path, tableText(335));
    VizorParams::Table t{};
    bool ok = true;
    VizorParams::loadArray(path, t, ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_TRUE(ui.errors().front().startsWith("Could not read data from " + path + "; "));
    EXPECT_TRUE(ui.errors().front().endsWith('.')) << ui.errors().front().toStdString();

    write(path, tableText() + ",5,6\r\n"); // surplus numbers are ignored
    VizorParams::loadArray(path, t, ok);
    EXPECT_TRUE(ok);
    write(path, "1,2,x" + tableText());
    VizorParams::loadArray(path, t, ok);
    EXPECT_FALSE(ok);
}

TEST(VizorParams, OnlyTheFirst64KBOfATableFileAreRead)
{
    ScriptedInteraction ui;
    ui.install();
    QTemporaryDir dir;
    const QString path = dir.path() + "/QTphi90.csv";
    struct Case {
        const char* name;
        QByteArray text;
        bool loads;
    };
    const Case cases[] = {
        // The numbers within the bound load, whatever follows them is never read.
        {"longTail", tableText() + QByteArray(2 * 1024 * 1024, 'x'), true},
        {"tableEndingAtTheBound", QByteArray(64 * 1024 - tableText().size(), ',') + tableText() + "\r\n", true},
        // The numbers past the bound are not read.
        {"numbersPastTheBound", QByteArray(64 * 1024, '\n') + tableText(), false},
        {"longToken", QByteArray(3 * 1024 * 1024, '7'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        write(path, c.text);
        VizorParams::Table t{};
        bool ok = !c.loads;
        VizorParams::loadArray(path, t, ok);
        EXPECT_EQ(ok, c.loads);
        if (c.loads) {
            EXPECT_TRUE(ui.errors().isEmpty());
            EXPECT_EQ(t[3][3][0], 33.0f);
            EXPECT_EQ(t[7][6][5], 576.0f);
        } else {
            ASSERT_EQ(ui.errors().size(), 1);
            EXPECT_TRUE(ui.errors().front().startsWith("Could not read data from " + path + "; ")) << ui.errors().front().toStdString();
        }
    }
    // A table whose numbers do not end within the bound says so.
    ui.clear();
    write(path, QByteArray(64 * 1024, '\n') + tableText());
    VizorParams::Table t{};
    bool ok = true;
    VizorParams::loadArray(path, t, ok);
    ASSERT_EQ(ui.errors().size(), 1);
    EXPECT_EQ(ui.errors().front(), "Could not read data from " + path
                                       + "; its first 64 KB do not hold the table's 336 numbers; a table file is a few KB.");
}

TEST(VizorParams, MissingFileAskedForAndGivingUpStops)
{
    ScriptedInteraction ui;
    ui.install();
    QTemporaryDir dir, other;
    const QString folder = dir.path() + "/";
    for (const char* name : kNames)
        if (QString(name) != "QTphi0.csv")
            write(folder + name, tableText());
    write(other.path() + "/QTphi0.csv", tableText());
    QStringList asked;
    VizorParams v;
    EXPECT_FALSE(v.InitArrays(folder, [&](QString&, const QString& name) {
        asked << name;
        return false;
    }));
    EXPECT_FALSE(v.InitOK());
    EXPECT_EQ(asked, QStringList{"QTphi0.csv"});
    // Located elsewhere: that folder serves the remaining tables too, which are missing there.
    EXPECT_FALSE(v.InitArrays(folder, [&](QString& f, const QString& name) {
        if (name != "QTphi0.csv")
            return false;
        f = other.path() + "/";
        return true;
    }));
}

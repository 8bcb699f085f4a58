// A data window's spectrum window on the offscreen platform: "Plot vs &Wavelength (in separate
// window)" refused without a backscattering sensor, one spectrum window per data window, its
// entry in the Window menus, the arrangements, the live follow, its print and export items,
// and its going with the data window.
#include "NamedChild.h"
#include "plotting/gui/SpectrumGraphForm.h"
#include "windows/SpectrumCommand.h"
#include "windows/gui/DataWindowFixture.h"
#include "windows/gui/SpectrumWindows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

namespace qm::test {
namespace {

class SpectrumWindowTest : public DataWindowFixture {
protected:
    void TearDown() override
    {
        spectrumGraphOutput() = {};
        DataWindowFixture::TearDown();
    }

    // A data window of instType showing 40 samples: channel c's value at point p is 10 c + p,
    // the channels named by wavelengths falling with the channel number.
    DataWindow* openWithData(InstrumentType instType)
    {
        DataWindow* w = open();
        if (!w)
            return nullptr;
        DataWindowController& c = *w->controller();
        c.setInstType(instType);
        c.configureGraphWindow();
        const int names[] = {700, 650, 595, 532, 488, 440, 0, 0};
        for (int i = 0; i < 8; ++i)
            c.setChannelName(i, names[i] ? QStringLiteral("%1 nm").arg(names[i]) : QString());
        ChartModel& chart = c.chart();
        chart.setAllocation(1, 100);
        for (int p = 1; p <= 40; ++p) {
            chart.setX(1, p, p * 0.25);
            for (int s = 1; s <= chart.seriesCount(1); ++s)
                chart.setY(1, s, p, 10.0 * (s - 1) + p);
        }
        chart.setLastShown(1, 40);
        c.enableWindowControls(true);
        return w;
    }

    static QStringList windowList(DataWindow* w)
    {
        QStringList captions;
        for (QAction* a : NamedList<QAction>(*w, "AddWindows_menu"))
            captions << a->text();
        return captions;
    }

    static void settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

class SpectrumRefused : public SpectrumWindowTest, public ::testing::WithParamInterface<InstrumentType> {};

TEST_P(SpectrumRefused, WithoutABackscatteringSensorNothingOpens)
{
    DataWindow* w = openWithData(GetParam());
    ASSERT_TRUE(w);
    Named<QAction>(*w, "Vs_Channel_menu")->trigger();
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("No spectral data available to display.")});
    EXPECT_FALSE(SpectrumWindowFor(0));
    EXPECT_FALSE(w->controller()->hasSpectrumWindow);
    EXPECT_EQ(windowList(w).size(), 1);
}

// The combined instruments, the Harrier-2 and a window of no type.
INSTANTIATE_TEST_SUITE_P(Types, SpectrumRefused,
                         ::testing::Values(TypeMerlin, TypeOsprey, TypeRaptor, TypeHarrier2, TypeUnknown));

TEST_F(SpectrumWindowTest, OneSpectrumWindowPerDataWindowAndANewOneAfterItClosed)
{
    DataWindow* w = openWithData(TypeBrillon6);
    ASSERT_TRUE(w);
    QAction* item = Named<QAction>(*w, "Vs_Channel_menu");
    EXPECT_EQ(item->text(), QStringLiteral("Plot vs &Wavelength (in separate window)"));
    item->trigger();
    QPointer<SpectrumGraphForm> first = SpectrumWindowFor(0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(w->controller()->hasSpectrumWindow);
    EXPECT_EQ(first->ParentFormIndex(), 0);
    // A title of its own that names its data window.
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Spectrum - ") + w->windowTitle());
    EXPECT_EQ(windowList(w), (QStringList{QStringLiteral("No connection"), QStringLiteral("   Spectrum")}));
    EXPECT_EQ(windowManager().CountArrangeWindows(), 2);

    // A second use brings the same window forward.
    first->hide();
    item->trigger();
    EXPECT_EQ(SpectrumWindowFor(0), first.data());
    EXPECT_TRUE(first->isVisible());

    // Closed: the data window knows at once, and the next use opens a new window.
    first->close();
    EXPECT_FALSE(w->controller()->hasSpectrumWindow);
    EXPECT_EQ(windowList(w), QStringList{QStringLiteral("No connection")});
    EXPECT_FALSE(SpectrumWindowFor(0));
    settle();
    EXPECT_TRUE(first.isNull());
    item->trigger();
    ASSERT_TRUE(SpectrumWindowFor(0));
    EXPECT_TRUE(w->controller()->hasSpectrumWindow);
    EXPECT_TRUE(ui.errors().isEmpty());
}

TEST_F(SpectrumWindowTest, TheSpectrumReadsTheDataWindowsChartInWavelengthOrder)
{
    DataWindow* w = openWithData(TypeBrillon6);
    ASSERT_TRUE(w);
    Named<QAction>(*w, "Vs_Channel_menu")->trigger();
    SpectrumGraphForm* s = SpectrumWindowFor(0);
    ASSERT_TRUE(s);
    SpectrumModel& m = s->model();
    ASSERT_EQ(m.pointCount(), 6);
    m.sliderMoved(5);
    // The channels are named 700 nm down to 440 nm: the points take them the other way round.
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(m.pointChannel(j), 5 - j);
        EXPECT_EQ(m.chart().y(1, 1, j + 1), w->controller()->chart().y(1, 6 - j, 5));
    }
    EXPECT_EQ(m.chart().x(1, 1), 440);
    EXPECT_EQ(m.chart().x(1, 6), 700);
    EXPECT_EQ(m.pointLabel(), QStringLiteral("1.25"));
    // A window showing a file offers no live update.
    EXPECT_FALSE(s->LiveUpdateCheck->isVisible());
}

TEST_F(SpectrumWindowTest, TheWindowMenusAndTheTerminalShowItAndTheArrangementsPlaceIt)
{
    DataWindow* a = openWithData(TypeBrillon6);
    DataWindow* b = openWithData(TypeBrillon4);
    ASSERT_TRUE(a && b);
    Named<QAction>(*b, "Vs_Channel_menu")->trigger();
    SpectrumGraphForm* s = SpectrumWindowFor(1);
    ASSERT_TRUE(s);
    // Every window's list holds the spectrum window after its data window.
    for (DataWindow* w : {a, b}) {
        const QStringList list = windowList(w);
        ASSERT_EQ(list.size(), 3);
        EXPECT_EQ(list[2], QStringLiteral("   Spectrum"));
    }
    s->hide();
    NamedList<QAction>(*a, "AddWindows_menu")[2]->trigger();
    EXPECT_TRUE(s->isVisible());
    s->hide();
    windowManager().showWindow(1, WindowPart::Spectrum);
    EXPECT_TRUE(s->isVisible());

    // Tiled: three windows, the spectrum window in the third place beside the other two.
    windowManager().ArrangeWindows(0);
    QApplication::processEvents();
    const QRect ra = a->geometry(), rb = b->geometry(), rs = s->geometry();
    EXPECT_NE(rs, rb);
    EXPECT_GT(rs.top(), ra.top());
    EXPECT_LT(rs.left(), rb.left());
    EXPECT_FALSE(rs.intersects(ra));
    EXPECT_FALSE(rs.intersects(rb));
}

TEST_F(SpectrumWindowTest, ALiveTickMovesTheSpectrumToTheNewestSampleWhileLiveUpdateIsChecked)
{
    DataWindow* w = openWithData(TypeBrillon6);
    ASSERT_TRUE(w);
    Named<QAction>(*w, "Vs_Channel_menu")->trigger();
    SpectrumGraphForm* s = SpectrumWindowFor(0);
    ASSERT_TRUE(s);
    s->model().sliderMoved(3);
    ChartModel& chart = w->controller()->chart();
    chart.setLastShown(1, 41);
    chart.setY(1, 6, 41, 99);
    spectrumWindowHooks().liveSample(0, 41);
    EXPECT_EQ(s->model().slider().value, 3);
    s->model().setLiveUpdate(true);
    spectrumWindowHooks().liveSample(0, 41);
    EXPECT_EQ(s->model().slider().value, 41);
    EXPECT_EQ(s->model().chart().y(1, 1, 1), 99);
}

TEST_F(SpectrumWindowTest, PrintAndExportRunTheGraphOutput)
{
    DataWindow* w = openWithData(TypeBrillon6);
    ASSERT_TRUE(w);
    Named<QAction>(*w, "Vs_Channel_menu")->trigger();
    SpectrumGraphForm* s = SpectrumWindowFor(0);
    ASSERT_TRUE(s);
    // As installed with the data windows, Export writes the spectrum's chart where it is told.
    QTemporaryDir dir;
    ui.queueFile(dir.filePath(QStringLiteral("spectrum.jpg")));
    s->ExportGraphmenu->trigger();
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    const QStringList written = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1);
    EXPECT_GT(QFileInfo(dir.filePath(written[0])).size(), 0);

    DataWindowController* printedFor = nullptr;
    int exportedSlot = -1;
    spectrumGraphOutput().print = [&](SpectrumGraphForm& f, DataWindowController& c) {
        EXPECT_EQ(&f, s);
        printedFor = &c;
    };
    spectrumGraphOutput().exportGraph = [&](SpectrumGraphForm& f, int slot) {
        EXPECT_EQ(&f, s);
        exportedSlot = slot;
    };
    s->PrintMenu->trigger();
    s->ExportGraphmenu->trigger();
    EXPECT_EQ(printedFor, w->controller());
    EXPECT_EQ(exportedSlot, 0);
}

TEST_F(SpectrumWindowTest, TheSpectrumWindowGoesWithItsDataWindow)
{
    DataWindow* a = openWithData(TypeBrillon6);
    DataWindow* b = openWithData(TypeBrillon6);
    ASSERT_TRUE(a && b);
    Named<QAction>(*a, "Vs_Channel_menu")->trigger();
    QPointer<SpectrumGraphForm> s = SpectrumWindowFor(0);
    ASSERT_TRUE(s);
    a->controller()->closeWindowCommand();
    settle();
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ(windowList(b), QStringList{QStringLiteral("No connection")});
    EXPECT_EQ(windowManager().CountArrangeWindows(), 1);
}

} // namespace
} // namespace qm::test

// The spectrum window on the offscreen platform, over a data window of plain values: its
// controls and menu, the slider's shift-drag, Capture with the legend text dialog, Clear, "Live
// Update", the commands of the Graph menu and the layout on resize.
#include "FakeSpectrumParent.h"
#include "NamedChild.h"
#include "plotting/gui/LegendTextForm.h"
#include "plotting/gui/LiveChart.h"
#include "plotting/gui/QCustomPlotHeader.h"
#include "plotting/gui/SelectionSlider.h"
#include "plotting/gui/SpectrumGraphForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {
namespace {

class SpectrumGraphFormTest : public ::testing::Test {
protected:
    // A spectrum window over a fresh data window, shown; the data window is kept to look at.
    SpectrumGraphForm* open(bool live = false)
    {
        auto p = std::make_unique<FakeSpectrumParent>();
        p->live = live;
        parent = p.get();
        form = new SpectrumGraphForm(std::move(p));
        form->show();
        form->Form_Activate();
        QApplication::processEvents();
        return form;
    }
    void TearDown() override
    {
        delete form.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The slider's pixel of a position, at the groove's height.
    QPoint at(int value) const
    {
        SelectionSlider* s = form->Slider1;
        return QPoint(s->pixelOf(value), s->height() / 3);
    }
    void shiftDrag(int from, int to)
    {
        SelectionSlider* s = form->Slider1;
        QTest::mousePress(s, Qt::LeftButton, Qt::ShiftModifier, at(from));
        QTest::mouseMove(s, at((from + to) / 2));
        QTest::mouseMove(s, at(to));
        QTest::mouseRelease(s, Qt::LeftButton, Qt::ShiftModifier, at(to));
    }

    // Answers the legend text dialog once it is up: checks what it shows, types text (none:
    // keeps the proposal) and presses OK or Cancel.
    void answerLegend(const QString& text, bool ok)
    {
        QTimer::singleShot(0, [this, text, ok] {
            auto* dialog = dynamic_cast<LegendTextForm*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            seenTitle = dialog->windowTitle();
            seenLabel = dialog->Label1->text();
            QLineEdit* box = Named<QLineEdit>(*dialog, "Text1");
            seenProposal = box->text();
            seenSelected = box->selectedText();
            if (!text.isEmpty())
                QTest::keyClicks(box, text);
            QTest::mouseClick(Named<QPushButton>(*dialog, ok ? "OKButton" : "CancelButton"), Qt::LeftButton);
        });
    }

    FakeSpectrumParent* parent = nullptr;
    QPointer<SpectrumGraphForm> form;
    QString seenTitle, seenLabel, seenProposal, seenSelected;
};

TEST_F(SpectrumGraphFormTest, ControlsAndGraphMenuAsTheOperatorFindsThem)
{
    open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Spectrum - cast01.raw - Quillmark"));
    EXPECT_EQ(form->Slider1->toolTip(), QStringLiteral("Drag to select time slice; shift-drag to average"));
    EXPECT_EQ(form->LiveUpdateCheck->text(), QStringLiteral("Live Update"));
    EXPECT_EQ(form->LiveUpdateCheck->toolTip(), QStringLiteral("Check to show new data arriving from an instrument"));
    EXPECT_EQ(form->CaptureButton->toolTip(), QStringLiteral("Freezes the current spectrum"));
    EXPECT_EQ(form->ClearButton->toolTip(), QStringLiteral("Erases all captured spectra"));
    EXPECT_EQ(form->XLabel->text(), QStringLiteral("Elapsed Time (minutes)"));
    EXPECT_EQ(form->FileMenu->title(), QStringLiteral("&Graph"));
    QStringList items;
    for (QAction* a : form->FileMenu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{"Copy Scales from Parent", "Auto Scale", "&Properties...", "-", "Print...",
                                  "&Export...", "-", "&Close"}));
    EXPECT_TRUE(parent->hasSpectrum);
    // The chart: wavelengths along X, the data window's Y title.
    EXPECT_EQ(form->liveChart()->plotAxis(ChartAxisId::X)->label(), QStringLiteral("Wavelength (nm)"));
    EXPECT_EQ(form->liveChart()->plotAxis(ChartAxisId::Y)->label(), QStringLiteral("Backscattering (1/m/sr)"));
}

TEST_F(SpectrumGraphFormTest, AShiftDragOnTheSliderAveragesAndShowsTheStretch)
{
    open();
    // The handle stands elsewhere: the stretch runs from the press to the release all the same.
    QTest::mouseClick(form->Slider1, Qt::LeftButton, Qt::NoModifier, at(40));
    shiftDrag(10, 20);
    const SpectrumSlider& s = form->model().slider();
    EXPECT_TRUE(s.selectRange);
    EXPECT_EQ(s.selStart, 10);
    EXPECT_EQ(s.selLength, 10);
    EXPECT_EQ(form->Slider1->value(), 20);
    EXPECT_TRUE(form->Slider1->selectRange());
    EXPECT_EQ(form->Slider1->selectionStart(), 10);
    EXPECT_EQ(form->Slider1->selectionLength(), 10);
    EXPECT_EQ(form->PointLabel->text(), QStringLiteral("5.0 to 10.0"));
    EXPECT_DOUBLE_EQ(form->model().chart().y(1, 1, 1), FakeSpectrumParent::value(0, 15));
    // Dragged the other way, the same stretch.
    shiftDrag(20, 10);
    EXPECT_EQ(form->Slider1->selectionStart(), 10);
    EXPECT_EQ(form->Slider1->selectionLength(), 10);
    EXPECT_EQ(form->Slider1->value(), 10);
    EXPECT_EQ(form->PointLabel->text(), QStringLiteral("5.0 to 10.0"));

    // A plain click ends the stretch; the keys move the slider one sample at a time.
    QTest::mouseClick(form->Slider1, Qt::LeftButton, Qt::NoModifier, at(30));
    EXPECT_FALSE(form->Slider1->selectRange());
    EXPECT_EQ(form->PointLabel->text(), QStringLiteral("15.00"));
    QTest::keyClick(form->Slider1, Qt::Key_Right);
    EXPECT_EQ(form->model().slider().value, 31);
    EXPECT_EQ(form->PointLabel->text(), QStringLiteral("15.50"));
    EXPECT_EQ(form->model().chart().y(1, 1, 2), FakeSpectrumParent::value(1, 31));
}

TEST_F(SpectrumGraphFormTest, CaptureAsksForTheLegendTextAndClearErasesTheTraces)
{
    open();
    QTest::mouseClick(form->Slider1, Qt::LeftButton, Qt::NoModifier, at(25));
    answerLegend(QString(), false);
    QTest::mouseClick(form->CaptureButton, Qt::LeftButton);
    EXPECT_EQ(seenTitle, QStringLiteral("Legend Text"));
    EXPECT_EQ(seenLabel, QStringLiteral("Text to identify the captured trace in the legend:"));
    EXPECT_EQ(seenProposal, QStringLiteral("minutes 12.50"));
    EXPECT_EQ(seenSelected, seenProposal);
    // Cancel: only the current spectrum is named.
    EXPECT_EQ(form->model().chart().seriesCount(1), 1);
    EXPECT_EQ(form->model().chart().labels(1), QStringList{QStringLiteral("Selection")});

    // Typing replaces the selected proposal.
    answerLegend(QStringLiteral("surface"), true);
    QTest::mouseClick(form->CaptureButton, Qt::LeftButton);
    answerLegend(QString(), true);
    QTest::mouseClick(form->CaptureButton, Qt::LeftButton);
    EXPECT_EQ(form->model().chart().seriesCount(1), 3);
    EXPECT_EQ(form->model().chart().labels(1),
              (QStringList{QStringLiteral("Selection"), QStringLiteral("surface"), QStringLiteral("minutes 12.50")}));
    form->liveChart()->redrawNow();
    EXPECT_TRUE(form->Chart->legend->visible());
    EXPECT_EQ(form->Chart->legend->itemCount(), 3);

    // A very long name is taken whole and drawn without harm.
    const QString longName(1000, QLatin1Char('x'));
    answerLegend(longName, true);
    QTest::mouseClick(form->CaptureButton, Qt::LeftButton);
    EXPECT_EQ(form->model().chart().label(1, 4), longName);
    form->liveChart()->redrawNow();

    QTest::mouseClick(form->ClearButton, Qt::LeftButton);
    EXPECT_EQ(form->model().chart().seriesCount(1), 1);
    EXPECT_TRUE(form->model().chart().labels(1).isEmpty());
    form->liveChart()->redrawNow();
    EXPECT_FALSE(form->Chart->legend->visible());
}

TEST_F(SpectrumGraphFormTest, LiveUpdateIsOfferedForAnInstrumentAndFollowsTheNewestSample)
{
    open(false);
    EXPECT_FALSE(form->LiveUpdateCheck->isVisible());
    delete form.data();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    open(true);
    EXPECT_TRUE(form->LiveUpdateCheck->isVisible());
    QTest::mouseClick(form->Slider1, Qt::LeftButton, Qt::NoModifier, at(7));
    parent->model.setLastShown(1, 60);
    form->liveSample(60);
    EXPECT_EQ(form->Slider1->value(), 7);

    form->LiveUpdateCheck->click();
    const int before = form->model().recomputeCount();
    for (int shown = 61; shown <= 64; ++shown) {
        parent->model.setLastShown(1, shown);
        form->liveSample(shown);
        EXPECT_EQ(form->Slider1->maximum(), shown);
        EXPECT_EQ(form->Slider1->value(), shown);
    }
    // One recompute for each sample, the slider's display included.
    EXPECT_EQ(form->model().recomputeCount(), before + 4);
    EXPECT_EQ(form->PointLabel->text(), QStringLiteral("32.00"));
}

TEST_F(SpectrumGraphFormTest, GraphMenuCommands)
{
    open();
    ChartModel& c = form->model().chart();
    parent->model.setAxisMin(ChartAxisId::Y, 3);
    parent->model.setAxisMax(ChartAxisId::Y, 9);
    form->CopyScalesItem->trigger();
    EXPECT_EQ(c.axisMin(ChartAxisId::Y), 3);
    EXPECT_EQ(c.axisMax(ChartAxisId::Y), 9);

    form->AutoScaleItem->trigger();
    EXPECT_FALSE(c.axisMaxAuto(ChartAxisId::X));
    EXPECT_LE(c.axisMin(ChartAxisId::X), 412);

    // Print and Export are the owner's: without them the items are disabled.
    EXPECT_FALSE(form->PrintMenu->isEnabled());
    EXPECT_FALSE(form->ExportGraphmenu->isEnabled());
    int printed = 0, exported = 0;
    form->setPrintCommand([&](SpectrumGraphForm& f) { printed += &f == form ? 1 : 100; });
    form->setExportCommand([&](SpectrumGraphForm& f) { exported += &f == form ? 1 : 100; });
    form->PrintMenu->trigger();
    form->ExportGraphmenu->trigger();
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(exported, 1);

    // Properties: the graph properties dialog on the spectrum's own chart.
    QString title;
    QTimer::singleShot(0, [&title] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        title = dialog->windowTitle();
        QLineEdit* max = Named<QLineEdit>(*dialog, "DataMax");
        max->selectAll();
        QTest::keyClicks(max, QStringLiteral("7.5"));
        QTest::mouseClick(Named<QPushButton>(*dialog, "OKButton"), Qt::LeftButton);
    });
    form->PropertiesItem->trigger();
    EXPECT_EQ(title, QStringLiteral("Graph Properties"));
    EXPECT_EQ(c.axisMax(ChartAxisId::Y), 7.5);
    EXPECT_EQ(parent->model.axisMax(ChartAxisId::Y), 9);

    // Close unloads the window: the data window learns it at once.
    bool closed = false;
    form->onClosed = [&] { closed = true; };
    form->CloseMenu->trigger();
    EXPECT_TRUE(closed);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

TEST_F(SpectrumGraphFormTest, ResizingKeepsTheButtonsBottomRightAndTheChartAbove)
{
    open();
    for (QSize size : {QSize(700, 500), QSize(1100, 800), QSize(420, 300)}) {
        form->resize(size);
        QApplication::processEvents();
        QWidget* client = form->centralWidget();
        const QRect clear = form->ClearButton->geometry();
        const QRect capture = form->CaptureButton->geometry();
        const QRect slider = form->Slider1->geometry();
        EXPECT_EQ(clear.bottom(), client->height() - 1) << size.width();
        EXPECT_NEAR(client->width() - clear.right(), 5, 3) << size.width();
        EXPECT_LT(capture.right(), clear.left());
        EXPECT_EQ(slider.left(), 0);
        EXPECT_LT(slider.right(), capture.left());
        EXPECT_LE(form->GraphFrame->geometry().bottom(), form->PointLabel->geometry().top());
        EXPECT_EQ(form->GraphFrame->width(), client->width());
        EXPECT_EQ(form->Chart->size(), form->GraphFrame->size());
    }
    // Too small for the controls: they stay where they were, and the chart still draws.
    const QRect clear = form->ClearButton->geometry();
    for (QSize size : {QSize(120, 200), QSize(1, 1)}) {
        form->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(form->ClearButton->geometry(), clear);
        form->liveChart()->redrawNow();
    }
}

} // namespace
} // namespace qm::test

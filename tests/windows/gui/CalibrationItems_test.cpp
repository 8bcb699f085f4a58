// The data window's calibration items and calibration-source box as the operator meets them:
// "Select Calibration File..." loads the chosen file, "Compare Calibrations..." and "View
// Calibration File..." open what the program installed (and nothing without it),
// a Harrier-2 has nothing to compare, and the source box fits its text, stands right against the
// channel panel and opens the calibration on a click, except for a processed file.
#include "NamedChild.h"
#include "TestData.h"
#include "calibration/CalibrationData.h"
#include "foundation/CommonSettings.h"
#include "calibration/CalibrationFile.h"
#include "link/WindowRecord.h"
#include "windows/gui/ChannelPanel.h"
#include "windows/gui/DataWindowFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>

namespace qm::test {
namespace {

class CalibrationItemsTest : public DataWindowFixture {
protected:
    void SetUp() override
    {
        DataWindowFixture::SetUp();
        InstallCalibrationFileAccess();
        lastCalFile_ = LastCalFile;
    }
    void TearDown() override
    {
        dataWindowExtensions().viewCalibration = {};
        dataWindowExtensions().compareCalibrations = {};
        LastCalFile = lastCalFile_;
        DataWindowFixture::TearDown();
    }
    QString lastCalFile_;
};

TEST_F(CalibrationItemsTest, SelectLoadsTheFileAndTheOtherItemsOpenWhatIsInstalled)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    QAction* compare = Named<QAction>(*w, "CompareCalItem");
    QAction* view = Named<QAction>(*w, "ViewCalItem");
    QAction* save = Named<QAction>(*w, "SaveCalFileItem");
    EXPECT_FALSE(compare->isEnabled());

    const QString b6 = dataPath(QStringLiteral("link/data/sim-brillon6.cal"));
    ui.queueFile(b6);
    Named<QAction>(*w, "SelectCalItem")->trigger();
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(c.calibration().SourceFile(), b6);
    EXPECT_EQ(c.CurrentCalFile, b6);
    for (QAction* a : {compare, view, save})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

    // Nothing installed: neither opens anything nor says anything.
    compare->trigger();
    view->trigger();
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
    QList<int> compared, viewed;
    dataWindowExtensions().compareCalibrations = [&](int slot, QWidget* parent) {
        compared << slot;
        EXPECT_EQ(parent, w);
    };
    dataWindowExtensions().viewCalibration = [&](int slot, QWidget*) { viewed << slot; };
    compare->trigger();
    view->trigger();
    EXPECT_EQ(compared, QList<int>{c.FormIndex});
    EXPECT_EQ(viewed, QList<int>{c.FormIndex});
    EXPECT_TRUE(ui.errors().isEmpty());

    // A Harrier-2 has no calibration to compare.
    c.record().InstType = TypeHarrier2;
    c.updateInstrumentMenu();
    EXPECT_FALSE(compare->isEnabled());
    EXPECT_TRUE(view->isEnabled());
    c.record().InstType = TypeBrillon6;
    c.updateInstrumentMenu();
    EXPECT_TRUE(compare->isEnabled());
}

TEST_F(CalibrationItemsTest, TheSourceBoxFitsItsTextAgainstThePanelAndOpensTheCalibration)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    w->resize(900, 700);
    w->openChannelView();
    DataWindowController& c = *w->controller();
    c.enableWindowControls(true);
    QLineEdit* box = Named<QLineEdit>(*w, "CalSourceBox");
    const ChannelPanel* panel = Named<ChannelPanel>(*w, "Channel_Frame");
    QList<int> viewed;
    dataWindowExtensions().viewCalibration = [&](int slot, QWidget*) { viewed << slot; };

    for (const char* file : {"/cals/a.cal", "/some/folder/a-much-longer-calibration-name.cal"}) {
        SCOPED_TRACE(file);
        c.calibration().setSourceFileName(QString::fromLatin1(file));
        c.updateCalSourceBox();
        QApplication::processEvents();
        const QFontMetrics fm(box->font());
        const int text = fm.horizontalAdvance(box->text());
        const int blanks = fm.horizontalAdvance(QStringLiteral("  "));
        EXPECT_GE(box->width(), text + blanks);
        EXPECT_LE(box->width(), text + blanks + 8);
        // Its right edge meets the channel panel's left edge.
        EXPECT_NEAR(box->geometry().right() + 1, panel->geometry().left(), 1);
        QTest::mouseClick(box, Qt::LeftButton);
    }
    EXPECT_EQ(viewed, (QList<int>{c.FormIndex, c.FormIndex}));

    // A processed file's own values: the click opens nothing.
    c.record().LogFiles[1].FileName = QStringLiteral("/data/cast.dat");
    c.updateCalSourceBox();
    box->setEnabled(true); // even if it could be clicked
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(viewed.size(), 2);
    c.record().LogFiles[1].FileName.clear();
}

} // namespace
} // namespace qm::test

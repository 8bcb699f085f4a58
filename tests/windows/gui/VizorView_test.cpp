// The visibility view from a data window: its items show for a Merlin's window while the
// preferences offer them, "Vizor Profile" turns a loaded Merlin file into distances against
// depth and either plot mode gives the file's chart back, another instrument is refused, a file
// opened while the view is on comes in as distances, and the settings dialog opens modeless from
// the menu and modal from the button.
#include "NamedChild.h"
#include "acquisition/Visibility.h"
#include "calibration/CalibrationData.h"
#include "calibration/ProcessingParams.h"
#include "datafiles/DataFileFormats.h"
#include "foundation/CommonSettings.h"
#include "link/WindowRecord.h"
#include "windows/gui/DataWindowFixture.h"
#include "windows/gui/VizorParamsForm.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QFile>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <vector>

namespace qm::test {
namespace {

const QString kRefusal = QStringLiteral("Vizor option is only available with data from Merlin instruments.");
// "Vizor" and 30 blanks, 35 characters in all, stand before the first channel's name while the
// view is on.
const QString kPrefix = QStringLiteral("Vizor") + QString(30, QLatin1Char(' '));

// The attenuation of record p: positive, zero or negative.
double attenuationOf(int p)
{
    // The six values repeat, with zero at record 2 and a negative one at record 3, so four records
    // already cover all three signs and twelve use each value twice. Records count from 0 but
    // chart points from 1, which is why callers pass p - 1.
    static const double values[] = {0.5, 0.25, 0.0, -0.2, 1.25, 0.8};
    return values[p % 6];
}

// Switches the view on in the process-wide preferences for each test and restores them afterwards.
// Its helpers write data files to a temporary folder, load them into windows and take snapshots of
// the charts.
class VizorViewTest : public DataWindowFixture {
protected:
    void SetUp() override
    {
        DataWindowFixture::SetUp();
        savedEnabled = VizorEnabled;
        savedPrefs = VizorPrefs;
        VizorEnabled = true;
        // Vertical is false here. The distances expected below are ln(X) divided by the
        // attenuation, with X = 2.7, so the two contrasts do not enter into them.
        VizorPrefs = VizorPrefsType{0.02f, 0.2f, false, 2.7f};
    }
    void TearDown() override
    {
        // The dialog is closed before the base class takes its own fixture down.
        if (VizorParamsForm* f = OpenVizorParamsForm())
            f->close();
        VizorEnabled = savedEnabled;
        VizorPrefs = savedPrefs;
        DataWindowFixture::TearDown();
    }

    // A processed file of `type` as the program writes it, `records` records a minute apart.
    QString datFile(InstrumentType type, int records, const QString& name)
    {
        CalibrationDataClass cal;
        cal.DeviceType = type;
        cal.SerialNum = QStringLiteral("MR-0007");
        cal.setName(0, QStringLiteral("650 nm"));
        cal.setName(1, QStringLiteral("a"));
        cal.setName(2, QStringLiteral("c"));
        std::string out;
        // The header goes first and the records are appended to the same string, so the order of
        // these calls is the order in the file.
        WriteDatHeader(out, cal, QStringLiteral("cast.raw"), QDateTime(QDate(2024, 3, 5), QTime(9, 7)));
        for (int p = 0; p < records; ++p) {
            // Zero-initialised, so the fields not set below have a known value.
            CalibratedSample s{};
            // SampleTime counts in days: a day has 1440 minutes, so p / 1440 is p minutes.
            s.SampleTime = 45356.4 + p / 1440.0;
            // Depths start at 1.0 and step by 0.5, which a float holds exactly, so the tests can
            // compare them without a tolerance. Record 11 lies at 6.5.
            s.Depth = 0.5f * float(p) + 1.0f;
            for (int c = 0; c < kSampleChannels; ++c) {
                // The two backscattering values differ by 0.001, enough to tell which of them a
                // chart is showing.
                s.bb[size_t(c)] = 0.004 + 1e-5 * p;
                s.bbUncorr[size_t(c)] = 0.003 + 1e-5 * p;
                s.ChannelValid[size_t(c)] = -1;
            }
            // K is the field the distances are worked out from. It is a float, so the value read
            // back can differ slightly from the double in attenuationOf.
            s.K = float(attenuationOf(p));
            s.aCorrected = 0.1f + 0.01f * float(p);
            s.Atten[0] = 0.7f;
            WriteDatRecord(out, s, type);
        }
        const QString path = dir.filePath(name);
        QFile f(path);
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded and
        // the helper goes on.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(out.data(), qint64(out.size()));
        // Leaving the function closes and flushes the file, so the caller can load it by its path.
        return path;
    }

    // A window showing a Merlin file of n records.
    DataWindow* openMerlinFile(int n)
    {
        DataWindow* w = open();
        if (w) {
            // The name is fixed, so a second call in the same test overwrites the first file. A
            // null window skips the load and is left to the caller's ASSERT.
            EXPECT_TRUE(w->controller()->loadFileHere(datFile(TypeMerlin, n, QStringLiteral("merlin.dat")), QString()));
        }
        return w;
    }

    // Flattens both chart groups into one list: for each point its x, then the y of every series.
    // A group of k series adds (k + 1) values per point, so a changed number of series shows up as
    // a changed length.
    static std::vector<double> values(const ChartModel& c, int points)
    {
        std::vector<double> v;
        for (int g = 1; g <= 2; ++g)
            for (int p = 1; p <= points; ++p) {
                v.push_back(c.x(g, p));
                for (int s = 1; s <= c.seriesCount(g); ++s)
                    v.push_back(c.y(g, s, p));
            }
        return v;
    }
    // Compares exactly, without a tolerance, because leaving the view must give back the very same
    // values. Two NaNs count as equal here, since gaps are NaN and NaN never equals itself.
    static bool same(const std::vector<double>& a, const std::vector<double>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
                return false;
        return true;
    }

    // Whether the button row offers the view's settings button (in the row, or behind its arrow
    // when the window is narrow).
    static bool settingsButtonOffered(DataWindow* w)
    {
        auto* row = Named<QToolBar>(*w, "ButtonRow");
        QToolButton* button = Named<QToolButton>(*w, "VizorParamsButton");
        // A toolbar holds an added widget through an action, and it is the action's visibility
        // that tells whether the button is offered. The button's own isVisible would be false when
        // it sits behind the arrow. A button that is not in the row counts as not offered.
        for (QAction* a : row->actions())
            if (row->widgetForAction(a) == button)
                return a->isVisible();
        return false;
    }

    QTemporaryDir dir;
    bool savedEnabled = false;
    VizorPrefsType savedPrefs;
};

TEST_F(VizorViewTest, TheItemsShowForAMerlinWhileThePreferencesOfferThem)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    QMenu* graph = Named<QMenu>(*w, "Graph_menu");
    QAction* profile = Named<QAction>(*w, "Vizor_menu");
    QAction* settings = Named<QAction>(*w, "OpenVizormenu");
    EXPECT_EQ(profile->text(), QStringLiteral("&Vizor Profile"));
    EXPECT_EQ(settings->text(), QStringLiteral("Open Vizor..."));
    EXPECT_TRUE(graph->actions().contains(profile));
    EXPECT_TRUE(graph->actions().contains(settings));
    EXPECT_EQ(Named<QToolButton>(*w, "VizorParamsButton")->text(), QStringLiteral("Vizor Settings..."));

    struct Case {
        InstrumentType type;
        bool enabled, shown;
    };
    // Both conditions must hold: of the six rows only a Merlin with the preference on shows the
    // items. Each is also tested failing while the other holds.
    const Case cases[] = {{TypeMerlin, true, true},    {TypeMerlin, false, false}, {TypeBrillon6, true, false},
                          {TypeOsprey, true, false},    {TypeHarrier2, true, false}, {TypeUnknown, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.type << (k.enabled ? " offered" : " not offered"));
        VizorEnabled = k.enabled;
        // The type is written straight into the record, and configureGraphWindow then brings the
        // menus into line with it and with VizorEnabled. Both have to be set before that call.
        c.record().InstType = k.type;
        c.configureGraphWindow();
        EXPECT_EQ(profile->isVisible(), k.shown);
        EXPECT_EQ(settings->isVisible(), k.shown);
        EXPECT_FALSE(profile->isChecked());
        // The settings button comes with the view itself.
        EXPECT_FALSE(settingsButtonOffered(w));
    }
}

TEST_F(VizorViewTest, VizorProfilePlotsEachRecordsDistanceAndEitherModeGivesTheFileBack)
{
    // Each pass opens its own window and starts from one plot mode, then leaves the view through
    // that same mode, so the snapshots can be compared.
    for (bool toTime : {false, true}) {
        SCOPED_TRACE(toTime ? "Plot vs Time" : "Plot vs Depth");
        DataWindow* w = openMerlinFile(12);
        ASSERT_TRUE(w);
        DataWindowController& c = *w->controller();
        ChartModel& chart = c.chart();
        if (toTime)
            Named<QAction>(*w, "Vs_Time_menu")->trigger();
        // Taken after the mode is chosen, so in the second pass it holds the chart plotted against
        // time.
        const std::vector<double> before = values(chart, 12);
        ASSERT_EQ(c.channelName(0), QStringLiteral("650 nm"));
        ASSERT_TRUE(Named<QAction>(*w, "Vizor_menu")->isVisible());

        Named<QAction>(*w, "Vizor_menu")->trigger();

        for (int p = 1; p <= 12; ++p) {
            SCOPED_TRACE(p);
            const double att = attenuationOf(p - 1);
            if (att > 0) {
                // The tolerance covers the attenuation's trip through a float and the file.
                EXPECT_NEAR(chart.y(1, 1, p), std::log(2.7) / att, 1e-6);
            } else {
                EXPECT_TRUE(std::isnan(chart.y(1, 1, p))) << "a gap, never a plotted 1E+308";
            }
            // Holds in the pass that began with time as well: entering the view puts the depth on
            // x.
            EXPECT_DOUBLE_EQ(chart.x(1, p), 0.5 * (p - 1) + 1.0); // the depth
        }
        // Worked by hand for the first record: ln 2.7 is 0.99325, divided by 0.5 gives 1.9865.
        EXPECT_NEAR(chart.y(1, 1, 1), 1.9865, 5e-5);
        EXPECT_EQ(c.channelName(0), kPrefix + QStringLiteral("650 nm"));
        EXPECT_TRUE(Named<QAction>(*w, "Vizor_menu")->isChecked());
        EXPECT_FALSE(Named<QAction>(*w, "Vs_Depth_menu")->isChecked());
        EXPECT_FALSE(Named<QAction>(*w, "Vs_Time_menu")->isChecked());
        EXPECT_TRUE(settingsButtonOffered(w));
        // isHidden asks whether the button itself was hidden, whatever the state of the window
        // around it.
        for (QRadioButton* b : NamedList<QRadioButton>(*w, "SigmaOption"))
            EXPECT_TRUE(b->isHidden());
        EXPECT_EQ(chart.axis(ChartAxisId::Y).title, QStringLiteral("Visibility Distance (m)"));
        EXPECT_EQ(chart.axis(ChartAxisId::Y2).title, QStringLiteral("Attenuation & Absorption (/m)"));
        EXPECT_TRUE(chart.xAxisVertical());

        // Chosen again, the checked item changes nothing.
        const std::vector<double> inView = values(chart, 12);
        // Triggering a checkable item can flip its mark, and running the view twice could convert
        // the distances again or add a second prefix. None of that may happen.
        Named<QAction>(*w, "Vizor_menu")->trigger();
        EXPECT_TRUE(Named<QAction>(*w, "Vizor_menu")->isChecked());
        EXPECT_TRUE(same(values(chart, 12), inView));
        EXPECT_EQ(c.channelName(0), kPrefix + QStringLiteral("650 nm"));

        Named<QAction>(*w, toTime ? "Vs_Time_menu" : "Vs_Depth_menu")->trigger();
        // The distances have to be replaced by the file's own values, since zero and negative
        // attenuations became NaN and cannot be worked back from the chart.
        EXPECT_TRUE(same(values(chart, 12), before));
        EXPECT_EQ(c.channelName(0), QStringLiteral("650 nm"));
        EXPECT_FALSE(Named<QAction>(*w, "Vizor_menu")->isChecked());
        EXPECT_FALSE(settingsButtonOffered(w));
        EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(QLatin1Char('\n')).toStdString();
        // The next pass starts without the window of this one.
        windowManager().discardAll();
    }
}

TEST_F(VizorViewTest, AnotherInstrumentsFileIsRefusedAndKeepsItsPlotAndControls)
{
    DataWindow* w = open();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->controller()->loadFileHere(datFile(TypeOsprey, 8, QStringLiteral("osprey.dat")), QString()));
    DataWindowController& c = *w->controller();
    const std::vector<double> before = values(c.chart(), 8);
    const QString name = c.channelName(0);
    const QList<QRadioButton*> sigma = NamedList<QRadioButton>(*w, "SigmaOption");
    ASSERT_EQ(sigma.size(), 2);
    // The present state of each button is noted rather than assumed, because the refusal must
    // leave it as it was.
    const bool sigmaShown0 = sigma[0]->isVisible();
    const bool sigmaShown1 = sigma[1]->isVisible();

    // The menu item is hidden for this instrument, so the command is called directly to reach its
    // own check of the type.
    c.vizorCommand();

    EXPECT_EQ(ui.errors(), QStringList{kRefusal});
    EXPECT_TRUE(same(values(c.chart(), 8), before));
    EXPECT_EQ(c.channelName(0), name);
    EXPECT_EQ(sigma[0]->isVisible(), sigmaShown0);
    EXPECT_EQ(sigma[1]->isVisible(), sigmaShown1);
    EXPECT_FALSE(settingsButtonOffered(w));
    EXPECT_TRUE(Named<QAction>(*w, "Vs_Depth_menu")->isChecked());
    EXPECT_FALSE(Named<QAction>(*w, "Vizor_menu")->isChecked());
}

// A file opened into a window whose view is on comes in as distances against depth, under the
// view's titles, with one prefix on its first name.
TEST_F(VizorViewTest, AFileOpenedWhileTheViewIsOnComesInAsDistances)
{
    DataWindow* w = openMerlinFile(6);
    ASSERT_TRUE(w);
    DataWindowController& c = *w->controller();
    c.vizorCommand();
    ASSERT_TRUE(c.chart().plot.vizorView);
    // Nine records replace six, so points 7 to 9 can only come from the second file.
    ASSERT_TRUE(c.loadFileHere(datFile(TypeMerlin, 9, QStringLiteral("second.dat")), QString()));

    const ChartModel& chart = c.chart();
    for (int p = 1; p <= 9; ++p) {
        SCOPED_TRACE(p);
        const double att = attenuationOf(p - 1);
        if (att > 0) {
            // The attenuation is narrowed to float and widened again to match what the file holds;
            // 0.8 as a float is not the double 0.8, and this comparison allows almost no
            // difference.
            EXPECT_DOUBLE_EQ(chart.y(1, 1, p), VisibilityDistance(double(float(att)), VizorPrefs));
        } else {
            EXPECT_TRUE(std::isnan(chart.y(1, 1, p)));
        }
        // The backscattering the window's sigma choice shows waits in series 3.
        EXPECT_NEAR(chart.y(1, 3, p), (c.noSigmaSelected() ? 0.003 : 0.004) + 1e-5 * (p - 1), 1e-9);
        EXPECT_DOUBLE_EQ(chart.x(1, p), 0.5 * (p - 1) + 1.0);
    }
    EXPECT_EQ(c.channelName(0), kPrefix + QStringLiteral("650 nm"));
    EXPECT_EQ(chart.axis(ChartAxisId::Y).title, QStringLiteral("Visibility Distance (m)"));
    EXPECT_EQ(chart.axis(ChartAxisId::X).title, QStringLiteral("Depth (m)"));
    EXPECT_TRUE(chart.xAxisVertical());
    // With the x axis vertical, reversing it puts small depths at the top.
    EXPECT_TRUE(chart.axis(ChartAxisId::X).reversed);
    EXPECT_TRUE(settingsButtonOffered(w));
}

TEST_F(VizorViewTest, TheSettingsOpenModelessFromTheMenuAndModalFromTheButton)
{
    DataWindow* w = openMerlinFile(4);
    ASSERT_TRUE(w);
    Named<QAction>(*w, "OpenVizormenu")->trigger();
    VizorParamsForm* f = OpenVizorParamsForm();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->isModal());
    // Its window lists name the open window, ahead of "Open...".
    EXPECT_EQ(f->aWindowCombo->count(), 2);
    EXPECT_EQ(f->aWindowCombo->itemText(0), w->windowTitle());
    EXPECT_EQ(f->aWindowCombo->itemText(1), QStringLiteral("Open..."));
    // "Open..." is the window's File > Open: the operator is asked for a data file.
    ui.queueFile(QString());
    // The signal is emitted directly because setting the index in code would not count as the
    // operator's choice.
    Q_EMIT f->aWindowCombo->activated(1);
    EXPECT_EQ(ui.count(ScriptedInteraction::Kind::OpenFile), 1);
    f->close();
    // The modeless dialog must be destroyed before the next part, where OpenVizorParamsForm has to
    // find the modal one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(OpenVizorParamsForm(), nullptr);

    // The button is offered only while the view is on, so the view comes first.
    w->controller()->vizorCommand();
    QToolButton* button = Named<QToolButton>(*w, "VizorParamsButton");
    ASSERT_TRUE(settingsButtonOffered(w));
    bool sawModal = false;
    // Queued before the click because click() blocks in the modal dialog's event loop. The timer
    // fires inside that loop, notes the dialog's state and closes it, which lets click() return.
    // If no dialog opens, sawModal stays false and the test fails.
    QTimer::singleShot(0, [&] {
        VizorParamsForm* modal = OpenVizorParamsForm();
        sawModal = modal && modal->isModal() && modal->isVisible();
        // Closes the dialog even if it was found not modal, so that a failed check cannot leave
        // the test waiting.
        if (modal)
            modal->Cancel_Button->click();
    });
    button->click(); // returns once the dialog is closed
    EXPECT_TRUE(sawModal);
}

} // namespace
} // namespace qm::test

/*
 * Builds the general preferences dialog, moves the settings between a GeneralPreferences value and
 * the controls, and shows the dialog modally. The constructor creates the controls and lays them
 * out, then reads the stored settings and puts them into the controls through fill. From then on
 * the controls themselves hold the edited state. Only OK takes it back out, through values, and
 * hands it to StoreGeneralPreferences; Cancel goes straight to QDialog::reject.
 */
#include "windows/gui/PreferencesDialog.h"

#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/WindowPersistence.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Preferences"));
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("Quillmark Preferences"));

    Frame1 = new QGroupBox(QStringLiteral("Connect when program starts"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* group = new QVBoxLayout(Frame1);
    auto* exclusive = new QButtonGroup(this);
    // The order matters: a caption's position is the number kept in connectOnStartup, so 0 is no
    // connection, 1 restores the previous one and 2 searches. Reordering the captions would change
    // the meaning of settings already stored.
    const char* captions[] = {"Do not connect", "Restore previous connection", "Search for instruments"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(captions[i]), Frame1);
        b->setObjectName(QStringLiteral("ConnectOption"));
        // The three buttons share one object name, so this property is what tells them apart when
        // they are looked up by name.
        b->setProperty("qmIndex", i);
        exclusive->addButton(b, i);
        group->addWidget(b);
        ConnectOption[static_cast<size_t>(i)] = b;
    }

    FileNameOnDetect_Check = new QCheckBox(QStringLiteral("Request user to name files when they are created"), this);
    FileNameOnDetect_Check->setObjectName(QStringLiteral("FileNameOnDetect_Check"));
    FileNameOnDetect_Check->setToolTip(QStringLiteral(
        "Indicates whether file names will be requested when files are created, or when they are closed"));

    Label1 = new QLabel(QStringLiteral("Header to include in all data files:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Header_text = new QLineEdit(this);
    Header_text->setObjectName(QStringLiteral("Header_text"));
    Header_text->setToolTip(
        QStringLiteral("Enter information, if desired, to be stored in the header of each file."));
    Header_text->setMinimumWidth(Px(4800));
    Label1->setBuddy(Header_text);

    RecallLastCalCheck = new QCheckBox(QStringLiteral("Automatically recall last selected calibration file"), this);
    RecallLastCalCheck->setObjectName(QStringLiteral("RecallLastCalCheck"));

    Label2 = new QLabel(QStringLiteral("Maximum samples in a graph:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    MaxGraphPointsBox = new QLineEdit(this);
    MaxGraphPointsBox->setObjectName(QStringLiteral("MaxGraphPointsBox"));
    MaxGraphPointsBox->setToolTip(
        QStringLiteral("Maximum number of points a graph can display. Higher values require more memory."));
    // Room for the largest value the box keeps, whatever the font.
    MaxGraphPointsBox->setMinimumWidth(
        std::max(Px(1000), MaxGraphPointsBox->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + Px(150)));
    Label2->setBuddy(MaxGraphPointsBox);
    Label3 = new QLabel(QStringLiteral("(Does not affect graphs that are open now)"), this);
    Label3->setObjectName(QStringLiteral("Label3"));

    VIZORCheck = new QCheckBox(QStringLiteral("Enable Vizor options"), this);
    VIZORCheck->setObjectName(QStringLiteral("VIZORCheck"));

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // Enter pressed in either text box clicks OK, and so stores the settings.
    OKButton->setDefault(true);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    for (QPushButton* b : {OKButton, Cancel})
        b->setMinimumSize(std::max(Px(1095), b->sizeHint().width()), Px(375));
    connect(OKButton, &QPushButton::clicked, this, &PreferencesDialog::okClicked);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(180), Px(180), Px(180), Px(180));
    v->setSpacing(Px(120));
    auto* top = new QHBoxLayout;
    top->addWidget(Frame1);
    top->addStretch(1);
    v->addLayout(top);
    v->addWidget(FileNameOnDetect_Check);
    v->addWidget(Label1);
    v->addWidget(Header_text);
    v->addWidget(RecallLastCalCheck);
    auto* points = new QHBoxLayout;
    points->addWidget(Label2);
    points->addWidget(MaxGraphPointsBox);
    points->addStretch(1);
    v->addLayout(points);
    v->addWidget(Label3);
    v->addWidget(VIZORCheck);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(Cancel);
    v->addLayout(buttons);
    // Ties the dialog to the layout's size hint, so the user can't resize it and it follows the
    // font and the captions.
    v->setSizeConstraint(QLayout::SetFixedSize);

    // Has to come last, because fill dereferences the controls created above.
    fill(ReadGeneralPreferences());
}

// A connectOnStartup outside 0 to 2 matches no button, so in a newly built dialog all three stay
// unchecked. With 1, only the middle button is checked.
void PreferencesDialog::fill(const GeneralPreferences& p)
{
    for (int i = 0; i < 3; ++i)
        ConnectOption[static_cast<size_t>(i)]->setChecked(i == p.connectOnStartup);
    FileNameOnDetect_Check->setChecked(p.nameFilesOnOpen);
    MaxGraphPointsBox->setText(p.maxGraphPoints);
    Header_text->setText(p.userHeader);
    VIZORCheck->setChecked(p.vizorEnabled);
    RecallLastCalCheck->setChecked(p.recallLastCal);
}

// Starts connectOnStartup at -1, which remains when no button is checked, so an unmatched number
// read by fill comes back as -1 unless the user picks an option. The graph points are returned as
// the text typed, with no range check here.
GeneralPreferences PreferencesDialog::values() const
{
    GeneralPreferences p;
    p.connectOnStartup = -1;
    for (int i = 0; i < 3; ++i)
        if (ConnectOption[static_cast<size_t>(i)]->isChecked())
            p.connectOnStartup = i;
    p.nameFilesOnOpen = FileNameOnDetect_Check->isChecked();
    p.userHeader = Header_text->text();
    p.recallLastCal = RecallLastCalCheck->isChecked();
    p.maxGraphPoints = MaxGraphPointsBox->text();
    p.vizorEnabled = VIZORCheck->isChecked();
    return p;
}

void PreferencesDialog::okClicked()
{
    // Stores before accept closes the dialog, while the controls still hold what the user entered.
    StoreGeneralPreferences(values());
    accept();
}

void ShowPreferencesDialog(QWidget* dataWindow)
{
    PreferencesDialog dialog(dataWindow);
    if (dataWindow) {
        // The frame geometry includes the title bar and borders, and move also places a window by
        // its frame, so the offsets run from one outer corner to the other. Without a data window
        // the dialog gets no explicit position here.
        const QRect frame = dataWindow->frameGeometry();
        dialog.move(frame.left() + Px(2000), frame.top() + Px(1500));
    }
    // The dialog takes its final size before the screen check, which would otherwise judge the fit
    // by a size that may still change.
    dialog.adjustSize();
    KeepFormOnScreen(&dialog);
    dialog.exec();
}

} // namespace qm

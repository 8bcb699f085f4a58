/*
 * Builds a modal dialog from a table of frames and moves text between its boxes and a settings
 * model. The constructor makes one box per table row, files it under its setting and fills it
 * through showModel(). Typing changes just the boxes: OK copies their texts to the model, which
 * either takes them or names the setting it refuses, and then the dialog stays open. Restoring
 * defaults changes the model first and refills the boxes from it.
 */
#include "calworkbench/gui/CalSettingsForm.h"

#include "foundation/gui/DialogSupport.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qm {

namespace {

// The frames top to bottom, and the rows of each in the order the operator reads them.
struct FrameRows {
    const char* title;
    const char* objectName;
    std::initializer_list<CalSetting> rows;
};

// A setting that allCalSettings() yields but no frame lists would leave a null pointer in boxes_,
// and showModel() would dereference it. A new setting therefore needs a row here too.
const FrameRows kFrames[] = {
    {"Mu", "MuFrame", {CalSetting::MuFirstValidRange, CalSetting::MuMinTotalRange, CalSetting::MuMaxTailSlope}},
    {"Gain",
     "GainFrame",
     {CalSetting::GainSaturationThreshold, CalSetting::GainOptSignal, CalSetting::GainMinHighSignal,
      CalSetting::GainMinHighSignal2, CalSetting::GainMaxUncertainty}},
    {"Offset", "OffsetFrame", {CalSetting::OffsetMaxUncertainty}},
};

} // namespace

CalSettingsForm::CalSettingsForm(CalSettings& settings, QWidget* parent) : QDialog(parent), model_(settings)
{
    setObjectName(QStringLiteral("CalSettingsForm"));
    MakeFixedDialog(this);
    setWindowTitle(QStringLiteral("Calibration Settings"));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(180), Px(180), Px(180), Px(180));
    v->setSpacing(Px(120));

    // One column width for captions and one for boxes across all frames, so the boxes line up.
    int captionWidth = 0;
    for (const FrameRows& f : kFrames)
        for (CalSetting s : f.rows)
            captionWidth = std::max(captionWidth,
                                    fontMetrics().horizontalAdvance(QLatin1String(calSettingInfo(s).caption)));
    // Room for ten digits plus a margin, but at least Px(1000), so a large font widens the boxes.
    const int boxWidth = std::max(Px(1000), fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + Px(120));

    for (const FrameRows& f : kFrames) {
        auto* frame = new QGroupBox(QLatin1String(f.title), this);
        frame->setObjectName(QLatin1String(f.objectName));
        auto* g = new QGridLayout(frame);
        g->setHorizontalSpacing(Px(120));
        g->setColumnMinimumWidth(0, captionWidth);
        int row = 0;
        for (CalSetting s : f.rows) {
            const CalSettingInfo& info = calSettingInfo(s);
            auto* b = new QLineEdit(frame);
            b->setObjectName(QLatin1String(info.boxName));
            b->setFixedWidth(boxWidth);
            SelectAllOnEntry(b);
            auto* caption = new QLabel(QLatin1String(info.caption), frame);
            caption->setBuddy(b);
            g->addWidget(caption, row, 0, Qt::AlignRight);
            g->addWidget(b, row, 1);
            g->addWidget(new QLabel(QLatin1String(info.unit), frame), row, 2);
            // Filed by the setting's own value, not by its row, so rows and frames can be
            // reordered without touching box().
            boxes_[static_cast<size_t>(s)] = b;
            ++row;
        }
        // The empty fourth column takes the spare width and keeps caption, box and unit together.
        g->setColumnStretch(3, 1);
        v->addWidget(frame);
    }

    DefaultsButton = new QPushButton(QStringLiteral("Restore Defaults"), this);
    DefaultsButton->setObjectName(QStringLiteral("DefaultsButton"));
    // Without this a push button in a dialog becomes the default once focused, and Enter would
    // press it instead of OK.
    DefaultsButton->setAutoDefault(false);
    Cancel_Button = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel_Button->setObjectName(QStringLiteral("Cancel_Button"));
    Cancel_Button->setAutoDefault(false);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DefaultsButton);
    buttons->addStretch(1);
    buttons->addWidget(Cancel_Button);
    buttons->addWidget(OKButton);
    v->addLayout(buttons);

    // Typed texts reach the model at OK, so whatever was typed before this click is overwritten.
    connect(DefaultsButton, &QPushButton::clicked, this, [this] {
        model_.restoreDefaults();
        showModel();
    });
    connect(Cancel_Button, &QPushButton::clicked, this, &QDialog::reject);
    connect(OKButton, &QPushButton::clicked, this, &CalSettingsForm::accept);

    showModel();
}

void CalSettingsForm::showModel()
{
    for (CalSetting s : allCalSettings())
        box(s)->setText(model_.text(s));
}

void CalSettingsForm::takeTexts()
{
    for (CalSetting s : allCalSettings())
        model_.setText(s, box(s)->text());
}

void CalSettingsForm::accept()
{
    // The model gets the texts of every box before it judges them; an empty optional from its
    // accept() means nothing was refused.
    takeTexts();
    if (const std::optional<CalSetting> refused = model_.accept()) {
        // The dialog stays, on the box to mend.
        QLineEdit* b = box(*refused);
        b->setFocus(Qt::OtherFocusReason);
        b->selectAll();
        return;
    }
    QDialog::accept();
}

void ShowCalSettings(CalSettings& settings, QWidget* parent)
{
    // exec() returns when the dialog closes, so `settings` has to outlive just this call.
    CalSettingsForm form(settings, parent);
    form.exec();
}

} // namespace qm

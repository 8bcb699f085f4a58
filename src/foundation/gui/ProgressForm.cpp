/*
 * Shows a message, a progress bar and a Stop button for an operation that its caller runs. The
 * caller sets a range and then values, which are scaled to a bar of fixed range. The button,
 * Escape and the close box all lead to stopPressed, which records the stop and calls onStop but
 * leaves the window open.
 */
#include "foundation/gui/ProgressForm.h"

#include "foundation/Interaction.h"
#include "foundation/gui/DialogSupport.h"
#include "foundation/gui/MessageDialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qm {

ProgressForm::ProgressForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProgressForm"));
    MakeFixedDialog(this);
    msgText = new MessageArea(QStringLiteral("msgText"), PxSize(4455, 495), this);
    Bar = new QProgressBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    // The bar counts in thousandths whatever the caller's range, so 64-bit totals never have to
    // fit the bar's int range.
    Bar->setRange(0, 1000);
    Bar->setValue(0);
    Bar->setTextVisible(false);
    Bar->setMinimumSize(PxSize(3135, 255));
    Cancel_Button = new QPushButton(QStringLiteral("Stop"), this);
    Cancel_Button->setObjectName(QStringLiteral("Cancel_Button"));
    Cancel_Button->setMinimumSize(std::max(Px(1092), Cancel_Button->sizeHint().width()), Px(372));
    // Keeps Enter from pressing Stop by accident.
    Cancel_Button->setAutoDefault(false);
    connect(Cancel_Button, &QPushButton::clicked, this, [this] { stopPressed(); });

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(Px(120), Px(60), Px(120), Px(60));
    v->setSpacing(Px(45));
    v->addWidget(msgText);
    auto* row = new QHBoxLayout;
    row->setSpacing(Px(105));
    row->addWidget(Bar, 1, Qt::AlignVCenter);
    row->addWidget(Cancel_Button);
    v->addLayout(row);
    v->setSizeConstraint(QLayout::SetFixedSize);
}

void ProgressForm::setMessage(const QString& message)
{
    msgText->setText(message);
}

QString ProgressForm::message() const
{
    return msgText->text();
}

// Does not move the bar; the new limits take effect at the next setValue.
void ProgressForm::setRange(qint64 minimum, qint64 maximum)
{
    min_ = minimum;
    max_ = maximum;
}

void ProgressForm::setValue(qint64 value)
{
    // An empty or reversed range leaves the bar where it is and avoids a division by zero.
    if (max_ <= min_)
        return;
    // Converted before subtracting, so far-apart limits cannot overflow qint64. With a range of
    // 100 to 300, 150 gives 0.25 and the bar shows 250; 400 gives 1.5, clamped to 1000.
    const double share = (double(value) - double(min_)) / (double(max_) - double(min_));
    Bar->setValue(static_cast<int>(std::clamp(share, 0.0, 1.0) * 1000.0));
}

int ProgressForm::barPermille() const
{
    return Bar->value();
}

void ProgressForm::stopPressed()
{
    // Recorded before the callback, so onStop already sees the stop. Each further press calls
    // onStop again.
    DialogResult = -1;
    if (onStop)
        onStop();
}

// Escape arrives here. QDialog::reject is deliberately not called, since it would hide the window
// while the operation still runs.
void ProgressForm::reject()
{
    stopPressed();
}

void ProgressForm::closeEvent(QCloseEvent* e)
{
    // The caller owns the window's life; a close only asks the operation to stop.
    stopPressed();
    e->ignore();
}

} // namespace qm

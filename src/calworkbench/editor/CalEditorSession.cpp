#include "calworkbench/editor/CalEditorSession.h"

#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"

#include <QFile>
#include <QLocale>

#include <cmath>
#include <vector>

namespace qm {

namespace {

using F = CalField;

// The order in which typed boxes are stored: the comment, each gain with its offset, then the
// channel's other values, the instrument's, the depth's and the attenuation record's.
const std::vector<CalField>& storeOrder()
{
    static const std::vector<CalField> order = [] {
        std::vector<CalField> o{F::Comment};
        for (int g = 0; g < 5; ++g) {
            o.push_back(CalField(int(F::Gain1) + g));
            o.push_back(CalField(int(F::Offset1) + g));
        }
        for (CalField f : {F::RNom, F::Mu, F::MuRho, F::Beta2bb, F::SigmaExp, F::Sigma1, F::Sigma2, F::Sigma3,
                           F::BCalTemp, F::BTempCoeff, F::DepthCal, F::DepthOffset, F::TrNought, F::TrPure,
                           F::TrAir, F::BetaPure, F::PathLength, F::APure, F::Chi0, F::Chi1, F::Chi2, F::Chi3,
                           F::TempCo1, F::TempCo2, F::TempCo3, F::TempCo4, F::TempCo5, F::TempCo6, F::KLambda,
                           F::KDeltaLambda, F::AttnCalTemp, F::KDepthCoeff1, F::KDepthCoeff2, F::KDepthThresh})
            o.push_back(f);
        return o;
    }();
    return order;
}

bool isOffset(CalField f) { return int(f) >= int(F::Offset1) && int(f) <= int(F::Offset5); }

// The number a text stands for before it is rounded into a whole number; NaN when none.
double unrounded(const QString& text)
{
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    return ok ? v : std::nan("");
}

} // namespace

CalEditorSession::CalEditorSession(Clock now) : now_(std::move(now)) {}

bool CalEditorSession::edited(CalField field) const
{
    const Box& b = boxes_[size_t(field)];
    return b.text != b.shown;
}

CalEditorSession::TypedKey CalEditorSession::typedKey(CalField f) const
{
    const CalFieldInfo& info = FieldInfo(f);
    return {int(f), info.perChannel ? channel_ : -1, isOffset(f) ? int(offsetKind_) : -1};
}

void CalEditorSession::load()
{
    channel_ = 0;
    offsetKind_ = OffsetKind::Dark;
    typed_.clear();
    copySrcCal();
    if (src_)
        src_->Editing = true;
    local_.Changed = 0;
    maxDepth_ = MaxDepthText(local_.MaxDepth);
    layout_ = LayoutFor(local_.DeviceType, 0);
    loadDataIntoCalForm();
    // Every family opens locked: the padlock's picture and the boxes always agree.
    locked_ = true;
    channelText_ = QStringLiteral("1");
    if (layout_.channelSelector && layout_.channels > 1) {
        // The spinner goes to its last channel and back to the first, as it is set up.
        changeChannel(layout_.channels - 1);
        changeChannel(0);
    }
    channelText_ = QString::number(channel_ + 1);
}

void CalEditorSession::unload()
{
    if (src_)
        src_->Editing = false;
}

void CalEditorSession::copySrcCal()
{
    // Exact copies: the working copy must show the calibration's own values, and Copy would
    // pass each gain on to linked channels, changing values nobody edited.
    local_ = src_ ? *src_ : CalibrationDataClass();
    ref_ = local_;
    local_.Changed = 0;
}

void CalEditorSession::loadDataIntoCalForm()
{
    for (int i = 0; i < kCalFieldCount; ++i) {
        const CalField f = FieldAt(i);
        QString t = FieldText(local_, f, channel_, offsetKind_);
        if (const auto it = typed_.find(typedKey(f)); it != typed_.end()) {
            if (FieldValue(local_, f, channel_, offsetKind_) == it->second.value)
                t = it->second.text;
        }
        boxes_[size_t(i)] = Box{t, t};
    }
}

bool CalEditorSession::readEdited(const std::vector<CalField>& fields, Readings& readings) const
{
    for (CalField f : fields) {
        if (!edited(f) || !FieldInfo(f).writable)
            continue;
        FieldReading r = ReadFieldText(f, text(f), messageChannel());
        if (!r.ok) {
            ShowError(r.message);
            return false;
        }
        readings.emplace_back(f, std::move(r));
    }
    return true;
}

bool CalEditorSession::saveDataFromCalForm()
{
    Readings readings;
    if (!readEdited(storeOrder(), readings))
        return false;
    for (const auto& [f, r] : readings) {
        WriteField(local_, f, channel_, offsetKind_, r);
        Box& box = boxes_[size_t(f)];
        box.shown = box.text;
        if (FieldInfo(f).kind == FieldKind::Text)
            continue;
        // The typed text comes back with its value unless the field changed the number (a
        // fraction rounded into a whole number, a gain kept to six places).
        const double stored = FieldValue(local_, f, channel_, offsetKind_);
        const FieldKind kind = FieldInfo(f).kind;
        const bool whole = kind == FieldKind::Int16 || kind == FieldKind::Int32;
        if (stored == r.value && (!whole || box.text.trimmed().isEmpty() || unrounded(box.text) == stored))
            typed_[typedKey(f)] = Typed{stored, box.text};
        else
            typed_.erase(typedKey(f));
    }
    return true;
}

int32_t CalEditorSession::localChanged()
{
    saveDataFromCalForm();
    return local_.Compare(ref_, CalCategory::All) | EditorOnlyDifferences(local_, ref_);
}

bool CalEditorSession::saveChangesToSourceCal()
{
    if (!saveDataFromCalForm() || !src_)
        return false;
    const int32_t values = local_.Compare(*src_, CalCategory::All & ~CalCategory::Comment)
        | EditorOnlyDifferences(local_, *src_);
    if (values != 0)
        local_.CalTime = now_ ? now_() : QDateTime::currentDateTimeUtc();
    local_.Changed |= local_.Compare(*src_, CalCategory::All) | EditorOnlyDifferences(local_, *src_);
    // The source becomes the working copy as it is (boxes nobody typed into were never written,
    // so their values are the source's own), keeping what only the source's owners keep.
    const bool editing = src_->Editing;
    const QDateTime modified = src_->ModificationTime;
    const int32_t recorded = src_->Changed;
    *src_ = local_;
    src_->Editing = editing;
    src_->ModificationTime = modified;
    // Added to what the source recorded before: changes made elsewhere and not saved yet stay
    // recorded, so that closing still asks about them.
    src_->Changed = recorded | local_.Changed;
    return true;
}

void CalEditorSession::recomputeSigmas()
{
    local_.UpdateSigmas();
    loadDataIntoCalForm();
}

void CalEditorSession::channelTyped(const QString& text)
{
    // A box emptied or holding only a sign is on its way to a number.
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+")) {
        channelText_ = text;
        return;
    }
    const int count = std::max(layout_.channels, 1);
    int n = RoundToInt16(Val(text)) - 1;
    channelText_ = text;
    if (n < 0) {
        channelText_ = QStringLiteral("1");
        n = 0;
    } else if (n > count - 1) {
        channelText_ = QString::number(count);
        n = count - 1;
    }
    if (n != channel_ && !changeChannel(n))
        channelText_ = QString::number(channel_ + 1);
}

void CalEditorSession::channelStep(int delta)
{
    const int current = channelText_.trimmed().isEmpty() ? channel_ + 1 : RoundToInt16(Val(channelText_));
    channelTyped(QString::number(current + delta));
}

bool CalEditorSession::changeChannel(int to)
{
    if (!saveDataFromCalForm())
        return false;
    channel_ = std::clamp(to, 0, CalibrationDataClass::kChannels - 1);
    layout_ = LayoutFor(local_.DeviceType, channel_);
    loadDataIntoCalForm();
    channelText_ = QString::number(channel_ + 1);
    return true;
}

bool CalEditorSession::setOffsetKind(OffsetKind kind)
{
    Readings readings;
    if (!readEdited({F::Offset1, F::Offset2, F::Offset3, F::Offset4, F::Offset5}, readings))
        return false;
    for (const auto& [f, r] : readings)
        WriteField(local_, f, channel_, offsetKind_, r);
    offsetKind_ = kind;
    for (int g = 0; g < 5; ++g) {
        const CalField f = CalField(int(F::Offset1) + g);
        const QString t = FieldText(local_, f, channel_, offsetKind_);
        boxes_[size_t(f)] = Box{t, t};
    }
    return true;
}

QString CalEditorSession::sourceCaption() const
{
    if (local_.SourceFile().isEmpty())
        return QStringLiteral("Calibration Loaded from ") + InstTypeName(local_.DeviceType);
    return GetFileName(local_.SourceFile());
}

QString CalEditorSession::fileLabel() const
{
    if (local_.SourceFile().isEmpty())
        return QStringLiteral("Loaded from Instrument");
    return GetFileName(local_.SourceFile());
}

QString CalEditorSession::pathLabel() const
{
    return local_.SourceFile().isEmpty() ? QString() : GetFolder(local_.SourceFile());
}

QString CalEditorSession::sourceFileText() const
{
    const QString path = local_.SourceFile();
    if (path.isEmpty())
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // A calibration file is a few kilobytes; anything far larger is not one worth showing whole.
    return QString::fromLatin1(ReadAtMost(f, 1 << 20));
}

} // namespace qm

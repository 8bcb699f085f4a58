#pragma once
// What the calibration editor window does, without the window: a working copy of the given
// calibration that the boxes show and edits go into, the copy as of the last refresh for telling
// what was edited, the channel shown, the offset kind, the padlock, and the commands that move
// values between the boxes, the working copy and the given calibration. The window only shows
// the texts this session holds and hands it what the operator types and clicks.
//
// Each box keeps the text it was filled with beside the text it holds now. A box whose text was
// not changed is never written back, so its value stays exactly as it was, however the text
// rounds it; a box that was typed into is read when the fields are stored and refused, with a
// message and nothing stored, when its text does not fit the field.
#include "calibration/CalibrationData.h"
#include "calworkbench/editor/CalEditorFields.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <tuple>

namespace qm {

class CalEditorSession {
public:
    // The clock that stamps a committed change (the present time when empty).
    using Clock = std::function<QDateTime()>;
    explicit CalEditorSession(Clock now = {});

    // The calibration shown and committed into (not owned; it must outlive the session's use).
    void setSource(CalibrationDataClass* source) { src_ = source; }
    CalibrationDataClass* source() const { return src_; }
    const CalibrationDataClass& local() const { return local_; }
    const CalibrationDataClass& reference() const { return ref_; }

    // The window loads (also after "Select..."): fresh copies of the source, which is marked as
    // being edited; the layout of its type; the padlock closed; dark offsets; channel 1, reached
    // through the last channel as the spinner passes it.
    void load();
    // The window unloads: the source is no longer being edited.
    void unload();

    // Fresh copies of the source into the working and reference copies (the boxes keep their
    // texts until loadFields).
    void copySrcCal();
    // Every box filled from the working copy.
    void loadDataIntoCalForm();
    // Every box typed into stored into the working copy. False, after a message naming the
    // first refused box, when a text does not fit its field: then nothing is stored.
    bool saveDataFromCalForm();
    // The categories in which the boxes differ from the calibration as it was last copied.
    int32_t localChanged();
    // Commits the boxes into the source: the calibration time is restamped when anything but the
    // comment changed, the changed categories are added to the source's record. False when a
    // box was refused (nothing committed).
    bool saveChangesToSourceCal();
    // The sigma corrections worked out again from the wavelengths; the boxes show the working
    // copy again (text typed since the last store is replaced).
    void recomputeSigmas();

    // ---- Boxes ----
    QString text(CalField field) const { return boxes_[size_t(field)].text; }
    // The operator typed into a box.
    void edit(CalField field, const QString& text) { boxes_[size_t(field)].text = text; }
    bool edited(CalField field) const;
    bool fieldEditable(CalField field) const { return FieldEditable(field, locked_); }
    const CalLayout& layout() const { return layout_; }

    // ---- The padlock ----
    bool locked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }

    // ---- The channel ----
    int channel() const { return channel_; }
    QString channelText() const { return channelText_; }
    // The channel box's text changed: the number it starts with selects the channel, clamped to
    // the channels there are (the box then shows the clamped number). An empty box, or one
    // holding only a sign, waits for the rest.
    void channelTyped(const QString& text);
    // The Up or Down key in the channel box, or the spinner: one channel on or back.
    void channelStep(int delta);
    // Stores the boxes into the channel shown and shows another one. False (the channel stays)
    // when a box was refused.
    bool changeChannel(int to);

    // ---- The offset kind ----
    OffsetKind offsetKind() const { return offsetKind_; }
    // Stores the offset boxes into the kind shown, then shows the kind chosen. False (the kind
    // stays) when an offset box was refused.
    bool setOffsetKind(OffsetKind kind);

    // ---- Texts of the labels ----
    // The caption from the calibration's source: its file name, or "Calibration Loaded from "
    // and its instrument type when it came from an instrument.
    QString sourceCaption() const;
    QString fileLabel() const;
    QString pathLabel() const;
    QString calTimeLabel() const { return CalTimeText(local_.CalTime); }
    QString maxDepthLabel() const { return maxDepth_; }
    // The source file's text, for the "File" tab (empty when there is none to read).
    QString sourceFileText() const;

private:
    struct Box {
        QString shown;   // the text the box was filled with
        QString text;    // the text it holds now
    };
    // The text last typed for a value, shown again when the box comes back to that value.
    struct Typed {
        double value;
        QString text;
    };
    using TypedKey = std::tuple<int, int, int>; // field, channel, offset kind

    TypedKey typedKey(CalField f) const;
    int messageChannel() const { return layout_.channelSelector ? channel_ : -1; }
    using Readings = std::vector<std::pair<CalField, FieldReading>>;
    // Reads the typed texts of the edited, writable fields among those given; at the first that
    // does not read, shows why and answers false, so that nothing of them is stored.
    bool readEdited(const std::vector<CalField>& fields, Readings& readings) const;

    Clock now_;
    CalibrationDataClass* src_ = nullptr;
    CalibrationDataClass local_;
    CalibrationDataClass ref_;
    std::array<Box, kCalFieldCount> boxes_{};
    std::map<TypedKey, Typed> typed_;
    CalLayout layout_;
    int channel_ = 0;
    QString channelText_ = QStringLiteral("1");
    OffsetKind offsetKind_ = OffsetKind::Dark;
    bool locked_ = true;
    QString maxDepth_;
};

} // namespace qm

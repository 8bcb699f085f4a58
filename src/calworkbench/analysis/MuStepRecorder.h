#pragma once
// The raw file of a Mu run as it is recorded: each step's record with its distance in front.
#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>

namespace qm {

// Sits between the instrument and the run's raw file. Between steps every byte goes to the file
// as it came. During a step the bytes are held back until the step's record is in hand; the
// record's line then goes out with its distance in front ("<metres>,<record>") and everything
// else held as it came. A step that fails writes what was held without any distance, so a step
// taken again never leaves two distances on one line.
class MuStepRecorder {
public:
    using Writer = std::function<void(const QByteArray&)>;
    explicit MuStepRecorder(Writer write) : write_(std::move(write)) {}

    void received(const QByteArray& bytes);
    void beginStep();
    // record: the step's reply line as it came; empty when the step failed.
    void endStep(float distanceCm, const QString& record);
    bool holding() const { return holding_; }

private:
    Writer write_;
    QByteArray held_;
    bool holding_ = false;
};

} // namespace qm

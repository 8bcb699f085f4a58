#pragma once

#include <QString>
#include <QVector>

namespace qm {

// Fixed-capacity first-in first-out queue of text lines. A queue of n slots holds at most
// n - 1 lines (one slot stays free to tell full from empty); adding to a full queue drops the
// oldest line, so a fast producer never blocks and never grows memory. Taking from an empty
// queue gives an empty text. Used on the user-interface thread only.
class StringQueue {
public:
    StringQueue();

    // Appends a line; drops the oldest line when the queue is full.
    void Add(const QString& it);

    // Number of lines held.
    int size() const;

    // Removes and returns the oldest line; an empty text when the queue is empty.
    QString GetNext();

    // Sets the number of slots (at least 1) and empties the queue.
    void SetMaxSize(int n);
    int MaxSize() const { return maxSize_; }

    // Removes all lines.
    void Clear();

    // Lines dropped because the queue was full, since it was made or the count was reset.
    qint64 dropped() const { return dropped_; }
    void resetDropped() { dropped_ = 0; }

private:
    QVector<QString> slots_;
    int maxSize_ = 0;
    int head_ = 0;
    int tail_ = 0;
    qint64 dropped_ = 0;
};

}  // namespace qm

#include "foundation/StringQueue.h"

namespace qm {

StringQueue::StringQueue()
{
    SetMaxSize(10);
}

void StringQueue::Add(const QString& it)
{
    slots_[tail_] = it;
    if (++tail_ == maxSize_)
        tail_ = 0;
    if (tail_ == head_) {
        ++dropped_;
        if (++head_ == maxSize_)
            head_ = 0;
    }
}

int StringQueue::size() const
{
    const int n = tail_ - head_;
    return n < 0 ? n + maxSize_ : n;
}

QString StringQueue::GetNext()
{
    if (head_ == tail_)
        return QString();
    QString line = std::move(slots_[head_]);
    slots_[head_] = QString();
    if (++head_ == maxSize_)
        head_ = 0;
    return line;
}

void StringQueue::SetMaxSize(int n)
{
    // Resizing discards every stored line, so the positions start afresh as well; keeping
    // them would report phantom lines or point past the new slots.
    maxSize_ = n < 1 ? 1 : n;
    slots_ = QVector<QString>(maxSize_ + 1);
    head_ = 0;
    tail_ = 0;
}

void StringQueue::Clear()
{
    slots_.fill(QString());
    head_ = 0;
    tail_ = 0;
}

}  // namespace qm

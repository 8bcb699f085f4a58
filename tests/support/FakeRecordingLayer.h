#pragma once
// A stand-in for the recording file layer: a folder that refuses new files, a disk that takes
// only so many more bytes, a sync that fails. What it does take it writes through to the real
// file, so tests read back exactly what a recording kept.
#include "datafiles/RecordingFiles.h"

#include <QFile>

#include <map>

namespace qm::test {

// A folder that refuses new files, or a disk that takes only so many bytes; what it does take
// it writes through to the real file.
class FakeRecordingLayer : public RecordingFileLayer {
public:
    bool refuseCreate = false;
    qint64 room = -1; // bytes the disk still takes; -1 unlimited
    bool failSync = false;
    int writes = 0;
    int syncs = 0;
    std::map<int, QFile*> open;

    ~FakeRecordingLayer() override
    {
        for (auto& [h, f] : open)
            delete f;
    }
    int createNew(const QString& path, FileAccess, QString& error) override
    {
        if (refuseCreate) {
            error = QStringLiteral("Read-only file system");
            return -1;
        }
        auto* f = new QFile(path);
        if (!f->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            error = f->errorString();
            delete f;
            return -1;
        }
        const int h = next_++;
        open[h] = f;
        return h;
    }
    qint64 write(int handle, const char* data, qint64 size, QString& error) override
    {
        ++writes;
        qint64 n = size;
        if (room >= 0 && n > room)
            n = room;
        if (room >= 0)
            room -= n;
        if (n > 0)
            open[handle]->write(data, n);
        if (n < size)
            error = QStringLiteral("No space left on device");
        return n;
    }
    bool sync(int, QString& error) override
    {
        ++syncs;
        if (failSync)
            error = QStringLiteral("Input/output error");
        return !failSync;
    }
    bool truncate(int handle, qint64 size, QString&) override { return open[handle]->resize(size); }
    void close(int handle) override
    {
        delete open[handle];
        open.erase(handle);
    }

private:
    int next_ = 1;
};


} // namespace qm::test

#pragma once
// Reading and writing a whole file in a test.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace qm::test {

// The bytes of a file, or "<missing>" when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace qm::test

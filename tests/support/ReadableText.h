#pragma once
// Readable failure messages: texts and bytes as they stand, control characters escaped, so a
// command's "\r" shows where it ends.
#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"';
    for (const char ch : bytes) {
        if (ch == '\r')
            *os << "\\r";
        else if (ch == '\n')
            *os << "\\n";
        else
            *os << ch;
    }
    *os << '"';
}

inline void PrintTo(const QString& text, std::ostream* os) { PrintTo(text.toLatin1(), os); }

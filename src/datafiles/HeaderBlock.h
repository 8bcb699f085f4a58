#pragma once
// The header block of a data file, raw or processed: it opens at a line holding "[Header]" and
// closes at one holding "[End" (both exact case, anywhere on the line). Both loaders follow
// this one rule, so a file shows the same header text whichever way it is opened.
#include "calibration/CalibrationFileText.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <cmath>
#include <string_view>

namespace qm {

class HeaderBlock {
public:
    enum class Line {
        Opening, // the "[Header]" line itself
        Inside,  // a line of the header text
        Closing, // the line holding "[End"
        Outside, // any other line
    };

    Line take(std::string_view line)
    {
        if (inside_) {
            if (line.find("[End") == std::string_view::npos)
                return Line::Inside;
            inside_ = false;
            return Line::Closing;
        }
        if (line.find("[Header]") != std::string_view::npos) {
            inside_ = true;
            return Line::Opening;
        }
        return Line::Outside;
    }

    // A header line as the header window shows it: the files' character set, CR LF ended.
    static QString text(std::string_view line)
    {
        return DecodeWindows1252(QByteArray(line.data(), static_cast<qsizetype>(line.size())))
            + QStringLiteral("\r\n");
    }

    // True after an opening line whose block has not closed: at the end of a file, a header
    // with no end line.
    bool open() const { return inside_; }

private:
    bool inside_ = false;
};

// The sample period, in seconds, that a file's header text names on a line
// "SamplePeriod=<seconds>" (the key in any case, "." decimals); 0 when it names none or no
// positive number. Charts space records without a time by it.
inline double HeaderSamplePeriod(const QString& headerText)
{
    const QLatin1String key("SamplePeriod");
    for (QStringView line : QStringView(headerText).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (!line.startsWith(key, Qt::CaseInsensitive))
            continue;
        // Blanks may stand between the key and its "=".
        const QStringView rest = line.mid(key.size()).trimmed();
        if (!rest.startsWith(QLatin1Char('=')))
            continue;
        bool ok = false;
        const double seconds = QLocale::c().toDouble(rest.mid(1).trimmed(), &ok);
        return ok && seconds > 0 && std::isfinite(seconds) ? seconds : 0;
    }
    return 0;
}

} // namespace qm

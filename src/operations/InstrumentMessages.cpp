/*
 * Collects instrument lines into one text shared by the whole program and keeps the window's place
 * in the settings. A reported line updates the text first, then runs the changed callback and, if
 * the window was hidden, asks for it to be shown. Either callback may be empty.
 */
#include "operations/InstrumentMessages.h"

#include "foundation/Conversions.h"
#include "foundation/Settings.h"

#include <cmath>

namespace qm {

namespace {

int storedTwips(const char* key, const char* defaultValue)
{
    const double v = Val(GetSetting(kAppSection, QLatin1String(key), QLatin1String(defaultValue)));
    // The bound comes before the rounding so that the result always fits an int; a value such as
    // 2e7 reads as 0 rather than being clamped.
    if (!std::isfinite(v) || std::fabs(v) > 1e7)
        return 0;
    return static_cast<int>(std::lround(v));
}

} // namespace

InstrumentMessageLog& InstrumentMessageLog::instance()
{
    static InstrumentMessageLog log;
    return log;
}

void InstrumentMessageLog::report(const QString& line)
{
    if (visible_) {
        text_ += QStringLiteral("\r\n") + line;
    } else {
        text_ = line;
        title_ = QStringLiteral("Message from Instrument");
    }
    // Runs before the show request, so a window about to appear already has its new text.
    if (changed)
        changed();
    if (!visible_) {
        // Set before the callback, so that a line reported from within it is appended instead of
        // replacing this one.
        visible_ = true;
        if (showRequested)
            showRequested(true);
    }
}

void InstrumentMessageLog::clear()
{
    text_.clear();
    if (changed)
        changed();
}

void InstrumentMessageLog::hide()
{
    if (!visible_)
        return;
    // The text stays as it is; the next report replaces it because the flag is down.
    visible_ = false;
    if (showRequested)
        showRequested(false);
}

void InstrumentMessageLog::reset()
{
    text_.clear();
    title_.clear();
    visible_ = false;
    changed = nullptr;
    showRequested = nullptr;
}

TwipsRect LoadInstErrPlacement()
{
    TwipsRect r;
    r.left = storedTwips("InstErrLeft", "0");
    r.top = storedTwips("InstErrTop", "0");
    r.width = storedTwips("InstErrWidth", "6600");
    r.height = storedTwips("InstErrHeight", "2256");
    return r;
}

bool HasInstErrPlacement()
{
    return HasSetting(kAppSection, QStringLiteral("InstErrLeft")) || HasSetting(kAppSection, QStringLiteral("InstErrTop"));
}

void SaveInstErrPlacement(const TwipsRect& r)
{
    SaveSetting(kAppSection, QStringLiteral("InstErrLeft"), QString::number(r.left));
    SaveSetting(kAppSection, QStringLiteral("InstErrTop"), QString::number(r.top));
    SaveSetting(kAppSection, QStringLiteral("InstErrWidth"), QString::number(r.width));
    SaveSetting(kAppSection, QStringLiteral("InstErrHeight"), QString::number(r.height));
}

} // namespace qm

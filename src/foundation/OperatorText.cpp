#include "foundation/OperatorText.h"

#include <functional>
#include <vector>

namespace qm {

QString WithFullStop(const QString& text)
{
    QString t = text;
    while (!t.isEmpty() && t.back().isSpace())
        t.chop(1);
    if (t.isEmpty() || t.endsWith(QLatin1Char('.')) || t.endsWith(QLatin1Char('!')) || t.endsWith(QLatin1Char('?')))
        return t;
    return t + QLatin1Char('.');
}

QStringList WithDistinctAccessKeys(const QStringList& captions)
{
    const size_t n = static_cast<size_t>(captions.size());
    // What each caption can take: its letters and digits, each character once, in order.
    std::vector<std::vector<qsizetype>> options(n);
    for (size_t i = 0; i < n; ++i) {
        QString seen;
        const QString& c = captions[qsizetype(i)];
        for (qsizetype k = 0; k < c.size(); ++k) {
            if (c[k].isLetterOrNumber() && !seen.contains(c[k].toCaseFolded())) {
                seen += c[k].toCaseFolded();
                options[i].push_back(k);
            }
        }
    }
    // A box has a few buttons: every assignment is tried, in the order of preference (earlier
    // characters of earlier captions first), and the first that keys the most captions is kept.
    std::vector<qsizetype> chosen(n, -1), best(n, -1);
    int bestKeyed = -1;
    QString taken;
    const std::function<void(size_t, int)> search = [&](size_t i, int keyed) {
        if (keyed + int(n - i) <= bestKeyed)
            return;
        if (i == n) {
            bestKeyed = keyed;
            best = chosen;
            return;
        }
        for (const qsizetype k : options[i]) {
            const QChar key = captions[qsizetype(i)][k].toCaseFolded();
            if (taken.contains(key))
                continue;
            taken += key;
            chosen[i] = k;
            search(i + 1, keyed + 1);
            taken.chop(1);
        }
        chosen[i] = -1;
        search(i + 1, keyed);
    };
    search(0, 0);

    QStringList out;
    for (size_t i = 0; i < n; ++i) {
        QString marked;
        const QString& c = captions[qsizetype(i)];
        for (qsizetype k = 0; k < c.size(); ++k) {
            if (k == best[i])
                marked += QLatin1Char('&');
            marked += c[k];
            if (c[k] == QLatin1Char('&'))
                marked += QLatin1Char('&');
        }
        out << marked;
    }
    return out;
}

} // namespace qm

#pragma once
// An instrument line held as a QString, seen as the 8-bit text the instrument sent. Lines of
// ordinary length (every record format, the 54-field decimal lines included) are converted on
// the stack, so the decoders stay allocation-free.
#include <QString>

#include <string>
#include <string_view>

namespace qm {

class LineText {
public:
    explicit LineText(const QString& line)
    {
        const qsizetype n = line.size();
        char* out = small_;
        if (n > static_cast<qsizetype>(sizeof small_)) {
            large_.resize(static_cast<size_t>(n));
            out = large_.data();
        }
        const QChar* in = line.constData();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = in[i].unicode();
            out[i] = u < 256 ? static_cast<char>(u) : '?';
        }
        view_ = std::string_view(out, static_cast<size_t>(n));
    }
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;

    std::string_view view() const { return view_; }

private:
    char small_[1024];
    std::string large_;
    std::string_view view_;
};

} // namespace qm

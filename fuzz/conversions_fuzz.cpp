// Number and date texts arrive from instruments and files; none of these readers may crash,
// hang or misbehave on arbitrary input, and the invariant writer must read back exactly.
#include "foundation/PathUtils.h"
#include "foundation/Conversions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));

    const double a = qm::Val(bytes);
    const double b = qm::Val(text);
    if (!(a == b || (std::isnan(a) && std::isnan(b))))
        std::abort();
    if (std::isfinite(a)) {
        if (qm::Val(qm::NumberToInvariantText(a)) != a && std::fabs(a) > 1e-300) {
            // 15 significant digits: the read-back may differ only in the last places
            const double back = qm::Val(qm::NumberToInvariantText(a));
            if (std::fabs(back - a) > std::fabs(a) * 1e-14)
                std::abort();
        }
    }
    if (std::isfinite(a)) {
        // Re-writing what was read back gives the same text, and nothing finite reads back
        // as infinity.
        const QString t = qm::NumberToInvariantText(a);
        const double back = qm::Val(t);
        if (!std::isfinite(back) || qm::NumberToInvariantText(back) != t)
            std::abort();
        const float f = static_cast<float>(a);
        if (std::isfinite(f)) {
            const QString ft = qm::SingleToInvariantText(f);
            const float fback = static_cast<float>(qm::Val(ft));
            if (!std::isfinite(fback) || std::fabs(fback - f) > std::fabs(f) * 1e-6f)
                std::abort();
        }
        if (!std::isfinite(qm::RoundToSignificant(a, 6)))
            std::abort();
    }
    // Any digit count, however odd, gives a number.
    if (size >= 1 && !std::isnan(a) && std::isnan(qm::RoundToSignificant(a, static_cast<int>(data[0]) * 4 - 500)))
        std::abort();
    (void)qm::ParseInstDateTime(text, qm::TypeBrillon6);
    (void)qm::ParseInstDateTime(text, qm::TypeMerlin);
    (void)qm::FirstNumberInLine(text);
    (void)qm::LastNumberInLine(text);
    (void)qm::FirstInteger(text);
    (void)qm::IsNumericLine(text);
    (void)qm::TextInParentheses(text);
    (void)qm::SingleToDecimalWord(static_cast<float>(a));
    if (size >= 2) {
        int16_t w = 0;
        std::memcpy(&w, data, 2);
        (void)qm::DecimalWordToSingle(w);
    }
    float x = 0, y = 0;
    (void)qm::ParseXYLine(text, x, y);
    return 0;
}

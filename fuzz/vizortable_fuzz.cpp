// Fuzz target for the visibility model's lookup tables: whatever a table file holds, the reader
// must not crash, must say why once when it refuses the table, must read no further than its
// bound, and a table it took must interpolate to a number or to what its own numbers give.
#include "FuzzInput.h"
#include "QuietInteraction.h"
#include "acquisition/Visibility.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using qm::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qm::fuzzing::InputInteraction ui;
    if (size < 4)
        return 0;
    // The first bytes choose where the table is asked about: albedo, zenith, table, x.
    const float albedo = static_cast<float>(data[0]) / 255.0f;
    const float zenith = static_cast<float>(data[1]) * 90.0f / 255.0f;
    const int tableIndex = data[2] % 5;
    const float x = static_cast<float>(data[3]) / 16.0f;
    data += 4;
    size -= 4;

    qm::fuzzing::InputDevice file(data, size);
    qm::VizorParams v;
    bool ok = false;
    qm::VizorParams::loadArray(file, QStringLiteral("QTphi0.csv"), v.QTphi0, ok);
    check(file.pos() <= qm::VizorParams::kMaxTableBytes + 1);
    check(ok == ui.errors().isEmpty());
    check(ok || ui.errors().size() == 1);
    if (!ok)
        return 0;
    v.QStarTheta180 = v.QTphi0;
    v.QTphi90 = v.QTphi0;
    v.QTphi180 = v.QTphi0;
    // The axes as the full load sets them.
    v.Zenith = {0, 5, 15, 30, 45, 60, 75};
    for (int i = 0; i < qm::VizorParams::kAlbedos; ++i)
        v.Albedo[static_cast<size_t>(i)] = 0.2f + 0.1f * static_cast<float>(i);
    const float q = v.QStar(albedo, zenith, tableIndex, x);
    // Finite table numbers interpolate to a finite value or overflow to infinity, never to NaN.
    bool finite = true;
    for (const auto& byAlbedo : v.QTphi0)
        for (const auto& byZenith : byAlbedo)
            for (float n : byZenith)
                finite = finite && std::isfinite(n);
    check(!finite || !std::isnan(q));
    check(tableIndex != 4 || q == 0.0f);
    return 0;
}

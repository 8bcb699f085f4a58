#pragma once
#include <QString>

namespace qm::test {

// A fixture file below tests/, e.g. dataPath("calibration/data/b6.cal").
inline QString dataPath(const QString& relative)
{
    return QStringLiteral(QM_TEST_DATA_DIR) + QLatin1Char('/') + relative;
}

} // namespace qm::test

// A raw file of records that carry neither a clock nor an elapsed count (a Brillon logged
// without its clock), opened into a data window: the records stand one step apart on the time
// axis, which counts records and says so.
#include "Screenshots.h"

#include "calibration/CalibrationFile.h"
#include "calibration/ProcessingParams.h"
#include "foundation/PathUtils.h"
#include "windows/WindowManager.h"
#include "windows/gui/DataWindow.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// A Brillon-6 "*D" record whose clock field is 0, with its checksum.
std::string clocklessRecord(int n)
{
    std::string body = "*D00000000";
    char field[8];
    for (int c = 0; c < 8; ++c) {
        const double wave = std::sin(n / 40.0 + c * 0.4);
        std::snprintf(field, sizeof field, "%04X", static_cast<unsigned>(0x500 + 0x60 * c + 0x80 * wave));
        body += field;
    }
    std::snprintf(field, sizeof field, "%04X", static_cast<unsigned>(1000 + n));
    body += std::string("12345123") + field + "9600";
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i)
        sum += static_cast<unsigned char>(body[i]);
    char check[3];
    std::snprintf(check, sizeof check, "%02X", sum & 0xFFu);
    return body + check;
}

qmshots::Register clocklessFile("clockless-file-opened", []() -> QWidget* {
    qm::InstallCalibrationFileAccess();
    qm::InstallDataWindows(qm::windowManager());
    qm::SigmaParams = qm::DefaultSigmaParams(qm::GetAppFolder() + QStringLiteral("aStar.csv"));
    qm::BbPrefs = qm::DefaultBbPrefs();
    const int slot = qm::windowManager().AllocateWindow();
    if (slot < 0)
        return nullptr;
    qm::windowManager().showWindow(slot);
    qm::DataWindowController* c = qm::windowManager().window(slot);
    auto* w = dynamic_cast<qm::DataWindow*>(&c->view());
    if (!w)
        return nullptr;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    w->resize(screen.width() * 8 / 10, screen.height() * 8 / 10);

    const QString raw = QDir::temp().filePath(QStringLiteral("quillmark-shot-noclock.raw"));
    QFile f(raw);
    if (!f.open(QIODevice::WriteOnly))
        return w;
    f.write("[Header]\r\nQuillmarkVersion=2.82\r\nFileType=raw\r\nDeviceType=Brillon-6\r\nSerial=BR6-1234\r\n"
            "[EndHeader]\r\n");
    for (int n = 0; n < 300; ++n)
        f.write(QByteArray::fromStdString(clocklessRecord(n) + "\r\n"));
    f.close();
    QString cal = QStringLiteral(QM_SOURCE_DIR "/tests/link/data/sim-brillon6.cal");
    c->openFile(raw, cal);
    // Against time, switched to after the load as an operator would: the axis keeps saying what
    // it counts.
    c->vsTimeCommand();
    return w;
});

} // namespace

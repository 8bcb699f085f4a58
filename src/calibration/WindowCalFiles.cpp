#include "calibration/WindowCalFiles.h"

#include "calibration/CalibrationData.h"
#include "calibration/CalibrationFile.h"
#include "calibration/CalibrationFileText.h"
#include "calibration/CalibrationImage.h"
#include "foundation/PathUtils.h"
#include "foundation/Interaction.h"
#include "foundation/CommonSettings.h"
#include "foundation/FileDialogs.h"

#include <QFile>
#include <QFileInfo>

namespace qm {

const QString kSaveCalChangesQuestion =
    QStringLiteral("The current calibration data have changed. Save changes to the file before closing?");

CalFileWindow::~CalFileWindow() = default;

namespace {

void reportOpenError(const QFile& f)
{
    ShowError(QLatin1String("Error opening cal file: ") + f.errorString() + QLatin1Char('.'));
}

InstrumentType typeOfSerialCode(const QString& serial)
{
    static const struct {
        const char* code;
        InstrumentType type;
    } codes[] = {{"HV", TypeHarrier2}, {"BR", TypeBrillon6}, {"R2", TypeBrillon2},
                 {"R4", TypeBrillon4}, {"MR", TypeMerlin},   {"OY", TypeOsprey}};
    const QString first = serial.left(2);
    for (const auto& c : codes) {
        if (first == QLatin1String(c.code))
            return c.type;
    }
    return TypeUnknown;
}

}  // namespace

InstrumentType GetCalFileDeviceType(const QString& fileName, QString& serial)
{
    serial.clear();
    if (!FileExists(fileName))
        return TypeUnknown;
    InstrumentType result = TypeUnknown;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        reportOpenError(f);
        return TypeUnknown;
    }
    const QByteArray bytes = ReadAtMost(f, kMaxCalFileBytes);
    if (f.size() == kCalibrationImageSize && bytes.size() == kCalibrationImageSize &&
        !CalibrationTextProblem(bytes).isEmpty()) {
        // Not calibration text: an image. An image whose type code names no combined
        // instrument still names its unit, so its serial is kept for the scan below to override.
        const auto b = [&bytes](int i) { return static_cast<uint8_t>(bytes[i]); };
        result = ImageDeviceType(b(0));
        serial = ImageSerialText(b(0), b(1), b(3));
    }
    if (result != TypeUnknown)
        return result;

    result = TypeBrillon6;
    QString heading;
    for (const QString& line : SplitTextLines(DecodeWindows1252(bytes))) {
        QString key;
        QString value;
        ParseIniLine(line, key, value, heading);
        if (key == QLatin1String("Serial")) {
            serial = value;
            const InstrumentType t = typeOfSerialCode(value);
            if (t != TypeUnknown)
                return t;
        } else if (key == QLatin1String("DeviceType")) {
            result = TypeFromName(value);
        }
    }
    return result;
}

bool LoadCalFileForWindow(const QString& fileName, CalFileWindow& window, bool adoptType)
{
    if (!FileExists(fileName)) {
        window.setInstType(TypeUnknown);
        window.configureGraphWindow();
        return false;
    }
    if (!calibrationFileAccess().loadFromFile)
        InstallCalibrationFileAccess();
    CalibrationDataClass& cal = window.calibration();
    // On success this also makes the file the program's last calibration file.
    if (!cal.setSourceFile(fileName))
        return false; // reported by the reader; the calibration is as it was
    if (adoptType) {
        window.setInstType(cal.DeviceType);
        window.setCalLoaded(true);
        window.configureGraphWindow();
    }
    window.enableCalibrationItems();
    window.updateCalSourceBox();
    return true;
}

int SaveCalibrationAs(CalFileWindow* window, CalibrationDataClass& cal)
{
    // The file it came from, else the serial's name beside it; the dialog puts a name without
    // an existing folder into the last save folder (or the home folder).
    const QString source = cal.SourceFile();
    const QString proposed =
        FileExists(source) ? source : GetFolder(source) + cal.SerialNum + QLatin1String(".cal");
    SaveDialogChoice choice;
    if (!SaveFileDialog(proposed, SaveCalibration, choice))
        return -1;
    if (!SaveAsFile(cal, choice.file))
        return 0;
    RememberSaveFolder(choice.file);
    if (window)
        window->updateCalSourceBox();
    return 1;
}

int PromptSaveCalChanges(CalFileWindow& window)
{
    const CalibrationDataClass& cal = window.calibration();
    if (cal.Changed == 0)
        return 0;
    const int answer = AskUser(kSaveCalChangesQuestion, QStringLiteral("Save As..."), QStringLiteral("Don't Save"),
                               QStringLiteral("Cancel"), 1, window.slot());
    if (answer == 1 && !window.saveCalFileCommand())
        return -1;
    return answer;
}

}  // namespace qm

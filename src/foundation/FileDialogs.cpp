/*
 * Runs the Save As and open dialogs and turns what the operator picks into file names. The 1-based
 * position of a filter in SaveFilters() is decoded by applyChoice() and imageExtension(), so these
 * must change together. SaveFileDialog() repeats the dialog until it is cancelled or the names are
 * free or may be replaced. It leaves the remembered save folder alone, which RememberSaveFolder()
 * sets, whereas OpenFileDialog() records its folder itself.
 */
#include "foundation/FileDialogs.h"

#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/Settings.h"

#include <QRegularExpression>

namespace qm {

namespace {

FileFilter filter(const char* description, const char* patterns)
{
    return {QString::fromLatin1(description), QString::fromLatin1(patterns)};
}

const FileFilter& allFiles()
{
    static const FileFilter f = filter("All Files (*.*)", "*.*");
    return f;
}

// The setting that remembers the filter chosen for raw and live data; empty for other types.
QString rememberedFilterKey(int sourceType)
{
    // A key returned here makes SaveFileDialog() both read and store the filter; an empty one
    // makes it do neither.
    if (sourceType == SaveRawSource)
        return QStringLiteral("SaveRawType");
    if (sourceType == SaveLiveData)
        return QStringLiteral("SaveLiveType");
    return QString();
}

// The three JPEG entries share one extension, so their quality can be told apart only by the
// filter index. Index 1 and anything unlisted give a bitmap.
QString imageExtension(int index)
{
    switch (index) {
    case 2:
        return QStringLiteral("svg");
    case 3:
        return QStringLiteral("pdf");
    case 4:
    case 5:
    case 6:
        return QStringLiteral("jpg");
    default:
        return QStringLiteral("bmp");
    }
}

// Reads the filter choice into the wanted files and the names to write.
void applyChoice(int sourceType, SaveDialogChoice& c)
{
    c.wantRaw = false;
    c.wantDat = false;
    switch (sourceType) {
    case SaveRawSource:
        // Filter 1 wants both files, 2 only the raw one and 3 only the calibrated one.
        c.wantRaw = c.filterIndex != 3;
        c.wantDat = c.filterIndex != 2;
        break;
    case SaveProcessed:
        c.wantDat = true;
        break;
    case SaveLiveData:
        c.wantRaw = true;
        // Live data has no filter for calibrated data alone, so raw is wanted whatever the choice.
        c.wantDat = c.filterIndex != 2;
        break;
    case SaveCalibration:
        c.file = ChangeExtension(c.file, QStringLiteral("cal"));
        break;
    case SaveGraphImage:
        c.file = ChangeExtension(c.file, imageExtension(c.filterIndex));
        break;
    default:
        break;
    }
    // An empty name marks a file that is not wanted, and ReplaceQuestion() relies on that. For
    // data types c.file stays as picked; only calibration and image files get their extension set
    // in c.file itself.
    c.rawFile = c.wantRaw ? ChangeExtension(c.file, QStringLiteral("raw")) : QString();
    c.datFile = c.wantDat ? ChangeExtension(c.file, QStringLiteral("dat")) : QString();
}

} // namespace

// The order is part of the stored settings: the position chosen for raw and live data is saved as
// a number, so reordering entries would change what an old setting means. An unknown type gives an
// empty list, which SaveFileDialog() refuses.
QList<FileFilter> SaveFilters(int sourceType)
{
    switch (sourceType) {
    case SaveRawSource:
        return {filter("Raw and Calibrated Data (*.raw, *.dat)", "*.raw;*.dat"), filter("Raw Data Only (*.raw)", "*.raw"),
                filter("Calibrated Data Only (*.dat)", "*.dat")};
    case SaveProcessed:
        return {filter("Calibrated Data (*.dat)", "*.dat")};
    case SaveLiveData:
        return {filter("Raw and Calibrated Data (*.raw, *.dat)", "*.raw;*.dat"), filter("Raw Data Only (*.raw)", "*.raw")};
    case SaveCalibration:
        return {filter("Calibration File (*.cal)", "*.cal")};
    case SaveGraphImage:
        return {filter("Bitmap (*.bmp)", "*.bmp"),
                // The two metafile entries of old have no writer here; their places keep a stored
                // choice's meaning with the vector formats that stand in for them.
                filter("Scalable Vector Graphics (*.svg)", "*.svg"),
                filter("Portable Document Format (*.pdf)", "*.pdf"),
                filter("High Quality JPEG (*.jpg)", "*.jpg"),
                filter("Med Quality JPEG (*.jpg)", "*.jpg"),
                filter("Low Quality/Compact JPEG (*.jpg)", "*.jpg")};
    default:
        return {};
    }
}

// Unlike the save filters, these positions carry no meaning later, since OpenFileDialog() gets
// back only a name. An unknown kind gives an empty filter text rather than an error.
QList<FileFilter> OpenFilters(int kind)
{
    switch (kind) {
    case OpenCalibration:
        return {filter("Calibration File (*.cal)", "*.cal"), filter("Old Calibration File (*.ini)", "*.ini"), allFiles()};
    case OpenDataFile:
        return {filter("Raw or Calibrated Data (*.raw, *.dat)", "*.raw;*.dat"), filter("Raw Data File (*.raw)", "*.raw"),
                filter("Calibrated Data File (*.dat)", "*.dat"), allFiles()};
    case OpenCsvFile:
        return {filter("Comma-separated Values File (*.csv)", "*.csv"), allFiles()};
    case OpenMuRun:
        return {filter("Mu Run (*.rmu)", "*.rmu"), allFiles()};
    default:
        return {};
    }
}

QString QtFilterText(const FileFilter& f)
{
    // Qt takes the patterns from the last parentheses, separated by blanks.
    QString description = f.description;
    // Drops the description's own closing parentheses so the patterns do not appear twice: "Raw
    // and Calibrated Data (*.raw, *.dat)" is cut to "Raw and Calibrated Data" and then gets "
    // (*.raw *.dat)".
    static const QRegularExpression tail(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    description.remove(tail);
    QString patterns = f.patterns;
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return description + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

// Checks the names that will be written, which for data types are rawFile and datFile and not the
// name as picked. An empty result means that none of them exists and there is nothing to ask.
QString ReplaceQuestion(const SaveDialogChoice& c, int sourceType)
{
    QStringList names;
    if (sourceType == SaveCalibration || sourceType == SaveGraphImage) {
        names << c.file;
    } else {
        if (!c.rawFile.isEmpty())
            names << c.rawFile;
        if (!c.datFile.isEmpty())
            names << c.datFile;
    }
    QStringList existing;
    for (const QString& n : names)
        if (FileExists(n))
            existing << n;
    if (existing.size() >= 2)
        return WrapPathForMessage(existing.at(0)) + QStringLiteral(" and ") + existing.at(1)
               + QStringLiteral(" already exist.  Replace them?");
    if (existing.size() == 1)
        return WrapPathForMessage(existing.at(0)) + QStringLiteral(" already exists.  Replace it?");
    return QString();
}

bool SaveFileDialog(const QString& initialPath, int sourceType, SaveDialogChoice& choice, int filterIndex,
                    bool askReplace)
{
    const QList<FileFilter> filters = SaveFilters(sourceType);
    if (filters.isEmpty()) {
        ShowError(QStringLiteral("Notify Orvik: unknown source type in SaveFileDialog (") + QString::number(sourceType)
                  + QStringLiteral(")."));
        return false;
    }
    const QString key = rememberedFilterKey(sourceType);
    int index = 1;
    // Images take the caller's index. For raw and live data a nonzero filterIndex overrides the
    // stored choice and 0 asks for it; other types ignore filterIndex and stay on 1.
    if (sourceType == SaveGraphImage)
        index = filterIndex;
    else if (!key.isEmpty())
        index = filterIndex != 0 ? filterIndex
                                 : static_cast<int>(Val(GetSetting(QStringLiteral("App"), key, QStringLiteral("1"))));
    // Catches damaged settings and indexes from a longer list: a stored 3 for live data, which has
    // two filters, becomes 1, as does text that Val reads as 0.
    if (index < 1 || index > filters.size())
        index = 1;

    QStringList qtFilters;
    for (const FileFilter& f : filters)
        qtFilters << QtFilterText(f);
    // The caller's folder counts only if it exists; otherwise the last save folder is the starting
    // point.
    const QString own = GetFolder(initialPath);
    const QString start = StartFolder(!own.isEmpty() && FolderExists(own) ? own : LastSaveFolder);
    // Fixed before the loop, so after a "No" the dialog offers the original name again, not the
    // one just refused.
    const QString proposed = start + GetFileName(initialPath);

    for (;;) {
        int picked = index;
        QString name;
        if (!interaction().saveFileNameFiltered(QStringLiteral("Save As"), proposed, qtFilters, picked, name)
            || name.isEmpty())
            return false;
        SaveDialogChoice c;
        c.file = name;
        c.filterIndex = picked < 1 || picked > filters.size() ? 1 : picked;
        // Stored before the replace question, so the filter is remembered even when the operator
        // then says "No" and cancels.
        if (!key.isEmpty())
            SaveSetting(QStringLiteral("App"), key, QString::number(c.filterIndex));
        applyChoice(sourceType, c);
        const QString question = askReplace ? ReplaceQuestion(c, sourceType) : QString();
        // Only answer 1, "Yes", accepts existing files. choice is written just here, so a
        // cancelled dialog leaves the caller's value untouched.
        if (question.isEmpty()
            || AskUser(question, QStringLiteral("Yes"), QStringLiteral("No"), QString(), 1, -1) == 1) {
            choice = c;
            return true;
        }
        // "No": the dialog again, on the filter just chosen.
        index = c.filterIndex;
    }
}

// A name without a folder part keeps the folder remembered so far.
void RememberSaveFolder(const QString& savedFile)
{
    const QString folder = GetFolder(savedFile);
    if (!folder.isEmpty())
        LastSaveFolder = folder;
}

bool OpenFileDialog(const QString& initialPath, const QString& title, int kind, QString& chosen)
{
    QStringList qtFilters;
    for (const FileFilter& f : OpenFilters(kind))
        qtFilters << QtFilterText(f);
    const QString start = StartFolder(GetFolder(initialPath)) + GetFileName(initialPath);
    QString name;
    // Qt separates the filters of one dialog with ";;". On cancel or an empty name, chosen and the
    // remembered folders stay as they were.
    if (!interaction().openFileName(title, start, qtFilters.join(QStringLiteral(";;")), name) || name.isEmpty())
        return false;
    chosen = name;
    const QString folder = GetFolder(name);
    // The conditional selects which variable is assigned: calibration files have their own folder,
    // while data, CSV and Mu Run files share LastDataFolder.
    if (!folder.isEmpty())
        (kind == OpenCalibration ? LastCalFolder : LastDataFolder) = folder;
    return true;
}

// Starts from the last calibration folder, which a successful choice then replaces.
bool SelectCalFile(QString& chosen)
{
    return OpenFileDialog(LastCalFolder, QStringLiteral("Select Calibration File"), OpenCalibration, chosen);
}

} // namespace qm

#pragma once
// Calibration files: the INI-like ".cal" text (older ".ini" files read alike) in which a
// calibration is kept, one reader for files and instrument replies, and the writer of the
// three layouts (backscattering sensors, combined instruments, Harrier-2).
//
// Files are 8-bit Windows-1252 text with CR LF line ends, read and written byte by byte.
#include "foundation/Version.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qm {

class CalibrationDataClass;

// Lines longer than this, and files larger than kMaxCalFileBytes, are not calibration files.
inline constexpr int kMaxCalFileLineLength = 8192;
inline constexpr qint64 kMaxCalFileBytes = 1024 * 1024;

// Applies one line of calibration text to cal. `heading` carries the current section from line
// to line (start it at ""); heading lines update it. Keys are applied under the channel the
// section names; unrecognised keys and lines are ignored, and a value that does not fit its
// member leaves the member as it was. Lines of the "[Comment]" section only add to Comment.
// Never touches cal.Changed.
void ParseLineIntoCalClass(CalibrationDataClass& cal, const QString& line, QString& heading);
// The same, and when the line is a key this program does not know, the key into *unknownKey.
void ParseLineIntoCalClass(CalibrationDataClass& cal, const QString& line, QString& heading, QString* unknownKey);

// Why a text was not taken as a calibration file; empty when it was. Checks the size, the
// line lengths, binary content and the closing "[End]".
QString CalibrationTextProblem(const QByteArray& bytes);

// Reads calibration text into cal as a loaded file: clears cal (keeping what Clear keeps),
// applies every line, sets Changed to 0, names the combined instruments' channels, sets the
// six-channel sensor's default channel links and recomputes the derived values. The text is
// taken as it is: check it with CalibrationTextProblem first. Keys it does not know are listed
// in *unknownKeys (with their line numbers) when that is given.
void LoadCalibrationText(CalibrationDataClass& cal, const QByteArray& bytes, QStringList* unknownKeys = nullptr);

// The file reader. Returns false when the file does not exist (silently) or is not a
// readable calibration file (reported through the interaction interface); cal is then left
// exactly as it was. A file with keys this program does not know loads all the same, and the
// keys are named in a message. On success cal holds the file's calibration; the file name is not
// recorded (CalibrationDataClass::setSourceFile does that).
bool LoadFromFile(CalibrationDataClass& cal, const QString& fileName);

// Installs LoadFromFile and the file test as the calibration object's file access. Start-up
// and every test that loads files by name through the object call it once.
void InstallCalibrationFileAccess();

// The file text of cal in the layout of its family: CR LF line ends, Windows-1252 bytes.
QByteArray CalibrationFileBytes(const CalibrationDataClass& cal);

// Writes cal to the file, replacing it. The file is replaced only when the whole text was
// written, so a failed save leaves any earlier file as it was. On success Changed becomes 0
// and the file is recorded as cal's saved file; on failure the platform's description of the
// error is shown and nothing about cal changes. Returns whether the file was written.
bool SaveCopyToFile(CalibrationDataClass& cal, const QString& calFile);

// SaveCopyToFile for a file the program keeps in its temporary folder, which others may be able
// to write in: written through WriteOwnerOnlyFile, so that the file is the user's alone and
// nothing already under its name (a link planted there, a pipe) is followed or opened. A name
// that is refused, or a file that cannot be written, is shown ("The calibration could not be
// written to '<file>': <why>.") and leaves cal as it was. Returns whether the file was written.
bool SaveOwnerOnlyCopy(CalibrationDataClass& cal, const QString& calFile);

// SaveCopyToFile, then, when the file was written, makes it cal's source file and the
// program's last calibration file. Returns whether the file was written.
bool SaveAsFile(CalibrationDataClass& cal, const QString& calFile);

}  // namespace qm

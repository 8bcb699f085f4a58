#pragma once
// The one table of the logical instrument commands. Windows, dialogs and the reply parser name
// a command by its entry here, never by a text of their own, so a misspelt command cannot
// compile and "Dir" and "DIR" cannot drift apart. The window record keeps the pending command
// as text, because the terminal leaves whatever the operator typed there; CommandName gives
// the text that stands for each entry. An exchange that writes its own text around a command
// (its arguments, its line ends, several commands at once) takes the command's word from
// CommandWord.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace qm {

struct WindowRecord;

enum class InstCommand {
    // Translated by the command sender into each instrument family's own text.
    DelCast,
    StoreCcl,
    StoreGcf,
    Fl,
    Fl1,
    Fl2,
    SetGain,
    GetRawSample,
    ClearSample,
    GetSampleParams,
    Period,
    StartDelay,
    Burst,
    BurstLength,
    BurstCycle,
    Start,
    StartNoLog,
    Stop,
    SetSleep,
    Download,
    MakeIni,
    Ccl,
    Gcf,
    Ccf,
    ClearLogCommand,
    Dir,
    Id,
    Time,
    SetDate,
    GetTime,
    SetPeriod,
    SetDelay,
    CrLf, // the name is a carriage return and a line feed
    DumpCfg,
    Log,
    Baud,
    // The instrument's own words: the sender writes the word and the argument as they stand.
    Ver,
    LoadCfg,
    Power,
    Am,
    Mode,
    Gain,
    AGain,
    EchoOff,
    DataFormat,
    Shutter,
    StoreLog,
    StoreFl,
    Cof,
    Date,
    Yes,
    Y,
    // Breaks off what the instrument is sending (a listing, a download): its word differs by
    // family.
    Interrupt,
    // Replies the parser reads whose requests the sender never writes: the procedure that
    // waits for them sends the command's word itself ("sendcal") and marks the name pending
    // itself, or the operator types the command in the terminal.
    MultiCcal,
    Wake,
    SetTime,
};

// Every entry of the table, in its order.
inline constexpr std::array kInstCommands{
    InstCommand::DelCast, InstCommand::StoreCcl, InstCommand::StoreGcf, InstCommand::Fl, InstCommand::Fl1,
    InstCommand::Fl2, InstCommand::SetGain, InstCommand::GetRawSample, InstCommand::ClearSample,
    InstCommand::GetSampleParams, InstCommand::Period, InstCommand::StartDelay, InstCommand::Burst,
    InstCommand::BurstLength, InstCommand::BurstCycle, InstCommand::Start, InstCommand::StartNoLog,
    InstCommand::Stop, InstCommand::SetSleep, InstCommand::Download, InstCommand::MakeIni, InstCommand::Ccl,
    InstCommand::Gcf, InstCommand::Ccf, InstCommand::ClearLogCommand, InstCommand::Dir, InstCommand::Id,
    InstCommand::Time, InstCommand::SetDate, InstCommand::GetTime, InstCommand::SetPeriod, InstCommand::SetDelay,
    InstCommand::CrLf, InstCommand::DumpCfg, InstCommand::Log, InstCommand::Baud,
    InstCommand::Ver, InstCommand::LoadCfg, InstCommand::Power, InstCommand::Am, InstCommand::Mode,
    InstCommand::Gain, InstCommand::AGain, InstCommand::EchoOff, InstCommand::DataFormat, InstCommand::Shutter,
    InstCommand::StoreLog, InstCommand::StoreFl, InstCommand::Cof, InstCommand::Date, InstCommand::Yes,
    InstCommand::Y, InstCommand::Interrupt,
    InstCommand::MultiCcal, InstCommand::Wake, InstCommand::SetTime,
};

// The carriage return that ends every line sent to an instrument.
inline const QString kCommandEnd = QStringLiteral("\r");

// The upper-case name the window record keeps while the command is pending ("DIR", "STORECCL").
QString CommandName(InstCommand cmd);

// The word that asks the instrument of this type for the command, without arguments or line
// end, in upper case: the entry's name, except where the instruments' word is not the name a
// pending command has always been kept under ("CLEARLOG" for ClearLogCommand, "SENDCAL" for
// MultiCcal) or differs by family (Interrupt: "STOP", and ETX to a Harrier). The words the
// instruments have always been sent in lower case ("gcf", "am,1") are CommandWordLower.
QString CommandWord(InstCommand cmd, int32_t instType = -1);
QString CommandWordLower(InstCommand cmd, int32_t instType = -1);

// One line of the instrument's own words, as queued around a calibration run: the command's
// word, its arguments after a comma when there are any ("am,1", "echooff") and the carriage
// return that ends it. CommandLine writes the word in lower case, CommandLineUpper in upper case
// ("POWER,1", "STOP"), each as the instruments have always been sent it.
QString CommandLine(InstCommand cmd, const QString& args = QString());
QString CommandLineUpper(InstCommand cmd, const QString& args = QString());

// The entry a pending text stands for, read in any case as the reply parser reads it (a
// command typed in the terminal as "gcf" is GCF); nothing when the text is no entry's name.
std::optional<InstCommand> CommandNamed(const QString& text);

// Marks the command as awaiting its reply, as the sender records it.
void SetPending(WindowRecord& rec, InstCommand cmd);

// The pending command is this one, written exactly as the sender records it.
bool PendingIs(const WindowRecord& rec, InstCommand cmd);

// The entry the window's pending text stands for, in any case (CommandNamed).
std::optional<InstCommand> PendingCommandOf(const WindowRecord& rec);

} // namespace qm

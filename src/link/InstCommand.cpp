/*
 * Translates command entries to text and back. nameOf is the one source of the names; CommandWord
 * replaces the few whose word on the line differs, and the line builders add arguments and the
 * closing carriage return. The pending helpers store and compare names, not words, in the window
 * record. The two directions are therefore not mirror images: CommandNamed finds no entry for
 * "CLEARLOG" or "SENDCAL", and reads "STOP" as Stop even where it was sent for Interrupt.
 */
#include "link/InstCommand.h"

#include "foundation/InstrumentTypes.h"
#include "link/WindowRecord.h"

#include <QLatin1String>

#include <cstddef>

namespace qm {

namespace {

// The list names every entry once, in the order of the enumeration.
constexpr bool listedInOrder()
{
    // The index can be cast to an entry because the enumeration assigns no values of its own and
    // so counts up from 0. A swapped, doubled or skipped entry shifts some position and fails the
    // comparison.
    for (std::size_t i = 0; i < kInstCommands.size(); ++i) {
        if (kInstCommands[i] != static_cast<InstCommand>(i))
            return false;
    }
    return true;
}
static_assert(listedInOrder(), "kInstCommands must list every InstCommand in order");
// The order check alone would accept a list cut short at its end, since the entries left still
// match their positions. The size closes that gap, but only while SetTime is the last entry: one
// added behind it must be named here, or its absence from the list would go unnoticed.
static_assert(kInstCommands.size() == static_cast<std::size_t>(InstCommand::SetTime) + 1,
              "kInstCommands must end with the last InstCommand");

const char* nameOf(InstCommand cmd)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new entry without a name. Names must be in upper case, because CommandNamed compares them
    // with upper-cased text.
    switch (cmd) {
    case InstCommand::DelCast:
        return "DELCAST";
    case InstCommand::StoreCcl:
        return "STORECCL";
    case InstCommand::StoreGcf:
        return "STOREGCF";
    case InstCommand::Fl:
        return "FL";
    case InstCommand::Fl1:
        return "FL1";
    case InstCommand::Fl2:
        return "FL2";
    case InstCommand::SetGain:
        return "SETGAIN";
    case InstCommand::GetRawSample:
        return "GETRAWSAMPLE";
    case InstCommand::ClearSample:
        return "CLEARSAMPLE";
    case InstCommand::GetSampleParams:
        return "GETSAMPLEPARAMS";
    case InstCommand::Period:
        return "PERIOD";
    case InstCommand::StartDelay:
        return "STARTDELAY";
    case InstCommand::Burst:
        return "BURST";
    case InstCommand::BurstLength:
        return "BURSTLENGTH";
    case InstCommand::BurstCycle:
        return "BURSTCYCLE";
    case InstCommand::Start:
        return "START";
    case InstCommand::StartNoLog:
        return "STARTNOLOG";
    case InstCommand::Stop:
        return "STOP";
    case InstCommand::SetSleep:
        return "SETSLEEP";
    case InstCommand::Download:
        return "DOWNLOAD";
    case InstCommand::MakeIni:
        return "MAKEINI";
    case InstCommand::Ccl:
        return "CCL";
    case InstCommand::Gcf:
        return "GCF";
    case InstCommand::Ccf:
        return "CCF";
    case InstCommand::ClearLogCommand:
        return "CLEARLOGCOMMAND";
    case InstCommand::Dir:
        return "DIR";
    case InstCommand::Id:
        return "ID";
    case InstCommand::Time:
        return "TIME";
    case InstCommand::SetDate:
        return "SETDATE";
    case InstCommand::GetTime:
        return "GETTIME";
    case InstCommand::SetPeriod:
        return "SETPERIOD";
    case InstCommand::SetDelay:
        return "SETDELAY";
    // Control characters have no case, so changing case leaves this name as it is.
    case InstCommand::CrLf:
        return "\r\n";
    case InstCommand::DumpCfg:
        return "DUMPCFG";
    case InstCommand::Log:
        return "LOG";
    case InstCommand::Baud:
        return "BAUD";
    case InstCommand::Ver:
        return "VER";
    case InstCommand::LoadCfg:
        return "LOADCFG";
    case InstCommand::Power:
        return "POWER";
    case InstCommand::Am:
        return "AM";
    case InstCommand::Mode:
        return "MODE";
    case InstCommand::Gain:
        return "GAIN";
    case InstCommand::AGain:
        return "AGAIN";
    case InstCommand::EchoOff:
        return "ECHOOFF";
    case InstCommand::DataFormat:
        return "DATAFORMAT";
    case InstCommand::Shutter:
        return "SHUTTER";
    case InstCommand::StoreLog:
        return "STORELOG";
    case InstCommand::StoreFl:
        return "STOREFL";
    case InstCommand::Cof:
        return "COF";
    case InstCommand::Date:
        return "DATE";
    case InstCommand::Yes:
        return "YES";
    case InstCommand::Y:
        return "Y";
    case InstCommand::Interrupt:
        return "INTERRUPT";
    case InstCommand::MultiCcal:
        return "MULTICCAL";
    case InstCommand::Wake:
        return "WAKE";
    case InstCommand::SetTime:
        return "SETTIME";
    }
    // Reached only by a value that is none of the entries.
    return "";
}

} // namespace

QString CommandName(InstCommand cmd) { return QString::fromLatin1(nameOf(cmd)); }

QString CommandWord(InstCommand cmd, int32_t instType)
{
    switch (cmd) {
    // Only the word sent changes here; the pending name stays "CLEARLOGCOMMAND".
    case InstCommand::ClearLogCommand:
        return QStringLiteral("CLEARLOG");
    case InstCommand::MultiCcal:
        return QStringLiteral("SENDCAL");
    case InstCommand::Interrupt:
        // A Harrier stops sending at ETX; the others take a word.
        return IsHarrier(instType) ? QStringLiteral("\x03") : CommandName(InstCommand::Stop);
    default:
        return CommandName(cmd);
    }
}

QString CommandWordLower(InstCommand cmd, int32_t instType) { return CommandWord(cmd, instType).toLower(); }

namespace {

// Arguments pass through unchanged; the callers set the case of the word alone. Am with "1" gives
// "am,1" and a CR in the lower-case form, while empty arguments drop the comma too.
QString lineOf(const QString& word, const QString& args)
{
    return args.isEmpty() ? word + QLatin1Char('\r') : word + QLatin1Char(',') + args + QLatin1Char('\r');
}

} // namespace

// No instrument type is passed on, so Interrupt gets the word for the default type -1. A caller
// that needs the family's own word has to ask CommandWord with the type.
QString CommandLine(InstCommand cmd, const QString& args) { return lineOf(CommandWordLower(cmd), args); }

QString CommandLineUpper(InstCommand cmd, const QString& args) { return lineOf(CommandWord(cmd), args); }

std::optional<InstCommand> CommandNamed(const QString& text)
{
    // A name as the sender records it (every name is in upper case) is found without the
    // upper-cased copy: the reply parser asks on every tick.
    for (const InstCommand cmd : kInstCommands) {
        if (text == QLatin1String(nameOf(cmd)))
            return cmd;
    }
    // Upper-cased first, as the parser has always read a pending text.
    const QString upper = text.toUpper();
    // Typed "dir" misses the exact pass, becomes "DIR" and is found here. Empty text matches
    // nothing in either pass, as no entry has an empty name.
    for (const InstCommand cmd : kInstCommands) {
        if (upper == QLatin1String(nameOf(cmd)))
            return cmd;
    }
    return std::nullopt;
}

// Interrupt is kept as "INTERRUPT", although the word sent for it is "STOP" or ETX.
void SetPending(WindowRecord& rec, InstCommand cmd) { rec.PendingCommand = CommandName(cmd); }

bool PendingIs(const WindowRecord& rec, InstCommand cmd)
{
    // A typed "gcf" does not match Gcf here, while PendingCommandOf does find it; code that must
    // honour terminal input needs the latter.
    return rec.PendingCommand == QLatin1String(nameOf(cmd));
}

std::optional<InstCommand> PendingCommandOf(const WindowRecord& rec)
{
    // The search would give the same answer; leaving early saves two passes over the table when
    // nothing is pending.
    if (rec.PendingCommand.isEmpty())
        return std::nullopt;
    return CommandNamed(rec.PendingCommand);
}

} // namespace qm

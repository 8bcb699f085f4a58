/*
 * Holds the widget-free logic behind a terminal: sending typed keys, building and resolving the
 * Window menu, editing the reply text and limiting the divider. Keys leave through the slot's
 * WindowLink, and a carriage return also files the typed text in the slot's record as the pending
 * command. Menu entries carry a text tag that is later turned back into a slot and a window part,
 * checked again against the services. Those services are one program-wide pointer, not owned here.
 */
#include "link/Terminal.h"

#include "acquisition/PacketTyping.h"
#include "foundation/Conversions.h"
#include "foundation/Interaction.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

namespace qm {

namespace {

// Returns the pointer itself by reference, so the setter assigns through the same call the getter
// reads.
DataWindowServices*& installedServices()
{
    static DataWindowServices* services = nullptr;
    return services;
}

QString slotTag(int slot) { return QLatin1Char(' ') + QString::number(slot); }

} // namespace

const std::array<ArrangeItem, 3>& TerminalArrangeItems()
{
    static const std::array<ArrangeItem, 3> items{{
        {QStringLiteral("Tile Graphs Left to Right"), ArrangeOneRow},
        {QStringLiteral("Tile Graphs Top to Bottom"), ArrangeOneColumn},
        {QStringLiteral("Stack Graphs"), ArrangeCascade},
    }};
    return items;
}

DataWindowServices::~DataWindowServices() = default;

DataWindowServices& dataWindowServices()
{
    static NoDataWindowServices fallback;
    DataWindowServices* s = installedServices();
    return s ? *s : fallback;
}

void setDataWindowServices(DataWindowServices* services) { installedServices() = services; }

int CountOpenWindows(DataWindowServices& services)
{
    int n = 0;
    for (int slot = 0; slot < kWindowSlots; ++slot)
        if (services.windowInUse(slot))
            ++n;
    return n;
}

// ---- Typing ----------------------------------------------------------------------------------

KeyOutcome TerminalTypeKey(int slot, char16_t key, QString& commandText)
{
    WindowLink& link = LinkFor(slot);
    // Tested before the line's owner is asked, so a closed port neither raises a refusal nor stops
    // a running exchange.
    if (!link.portOpen()) {
        ShowError(kNoConnectionMessage);
        return KeyOutcome::NotConnected;
    }
    // A key typed into an exchange would reach the instrument as part of it.
    if (!AskLineOwner(slot, LineAction::TerminalKey))
        return KeyOutcome::Refused;
    // Instrument text is single bytes.
    const char byte = key < 256 ? static_cast<char>(key) : '?';
    if (key != u'\r') {
        commandText += QChar(key);
        link.writeAtOnce(QByteArray(1, byte));
        return KeyOutcome::Sent;
    }
    WindowRecord& rec = link.record();
    // The old reply is dropped before the CR goes out, so the lines counted afterwards come after
    // this command.
    rec.ReplyText.clear();
    rec.ReplyLineCount = 0;
    rec.PendingCommand = commandText;
    // The CR ends the keys just typed. Written like them, it lands right after them on the wire
    // and leaves a command still waiting in the outgoing text to go out whole afterwards.
    link.writeAtOnce(QByteArrayLiteral("\r"));
    commandText.clear();
    return KeyOutcome::Entered;
}

// ---- Window menu -------------------------------------------------------------------------------

QString CaptionBeforeProgramName(const QString& caption)
{
    const qsizetype at = caption.indexOf(QLatin1String(" - Quillmark"));
    return at >= 0 ? caption.left(at) : caption;
}

QList<WindowMenuEntry> BuildWindowMenuEntries(int ownSlot, DataWindowServices& services,
                                              const std::function<TerminalInfo(int slot)>& terminal)
{
    QList<WindowMenuEntry> entries;
    for (int slot = 0; slot < kWindowSlots; ++slot) {
        if (!services.windowInUse(slot))
            continue;
        // The tag starts with a space: slot 2 gives " 2" for the data window and "Cal 2" for its
        // workbench.
        const QString tag = slotTag(slot);
        entries.append({CaptionBeforeProgramName(services.windowCaption(slot)), tag, false});
        if (services.hasCalWindow(slot))
            entries.append({QStringLiteral("   Calibration"), QStringLiteral("Cal") + tag, false});
        if (services.hasSpectrumWindow(slot))
            entries.append({QStringLiteral("   Spectrum"), QStringLiteral("Spec") + tag, false});
        const TerminalInfo info = terminal ? terminal(slot) : TerminalInfo{};
        if (info.visible)
            entries.append({QStringLiteral("   ") + CaptionBeforeProgramName(info.caption), QStringLiteral("Term") + tag,
                            slot == ownSlot});
    }
    return entries;
}

std::optional<WindowMenuTarget> WindowMenuChoice(const QString& tag, DataWindowServices& services)
{
    // The menu may be older than the windows, so the slot is range-checked and looked up again
    // before the tag is trusted.
    const int slot = FirstInteger(tag);
    if (slot < 0 || slot >= kWindowSlots || !services.windowInUse(slot))
        return std::nullopt;
    if (tag.contains(QLatin1String("Cal"))) {
        if (!services.hasCalWindow(slot))
            return std::nullopt;
        return WindowMenuTarget{slot, WindowPart::Calibration};
    }
    if (tag.contains(QLatin1String("Term")))
        return WindowMenuTarget{slot, WindowPart::Terminal};
    if (tag.contains(QLatin1String("Spec"))) {
        if (!services.hasSpectrumWindow(slot))
            return std::nullopt;
        return WindowMenuTarget{slot, WindowPart::Spectrum};
    }
    // A tag with no word in it, such as " 2", means the data window itself.
    return WindowMenuTarget{slot, WindowPart::Data};
}

// ---- Reply box ---------------------------------------------------------------------------------

void ResponseBoxText::add(const QString& s)
{
    const qsizetype before = text.size();
    text += s;
    // With "abc" held and "d\re" added, the CR is at 1 in the new piece, so the line end becomes 3
    // + 1 + 1 = 5 and cutting there keeps "abcd\r".
    const qsizetype cr = s.lastIndexOf(QLatin1Char('\r'));
    if (cr >= 0)
        lastLineEnd = static_cast<int>(before + cr + 1);
}

void ResponseBoxText::clear()
{
    text.clear();
    lastLineEnd = 0;
}

void ResponseBoxText::clearLastLine()
{
    if (lastLineEnd > 0)
        text = text.left(lastLineEnd);
}

void ResponseBoxText::removeDataLines()
{
    if (GetPacketType(text) != 0)
        text.clear();
}

// ---- Divider -----------------------------------------------------------------------------------

bool DividerMoveAllowed(int newTop, int responseTop, int innerHeight)
{
    // With responseTop 1000 and innerHeight 6000, 1481 to 5479 are allowed; if innerHeight exceeds
    // responseTop by less than 1002, no position is.
    return newTop > responseTop + 480 && newTop < innerHeight - 520;
}

} // namespace qm

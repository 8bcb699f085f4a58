#include "calworkbench/workbench/Workbench.h"

#include "calibration/WindowCalFiles.h"
#include "foundation/CommonSettings.h"
#include "foundation/Conversions.h"
#include "foundation/FileDialogs.h"
#include "foundation/InstrumentTypes.h"
#include "foundation/Interaction.h"
#include "foundation/PathUtils.h"
#include "foundation/StringQueue.h"
#include "link/Connect.h"
#include "link/InstCommand.h"
#include "link/WindowLink.h"
#include "link/WindowRecord.h"

#include <QDateTime>

namespace qm {

namespace {

// The categories each include box stands for.
constexpr std::array<int32_t, kIncludeBoxCount> kBoxParts = {
    CalCategory::Gain, CalCategory::Offset, CalCategory::Mu | CalCategory::ExponentialSigma};

// The three-button questions of the tab: "Yes", no middle button, "Cancel".
int askYesCancel(const QString& question, int slot)
{
    return AskUser(question, kYesCaption, QString(), kCancelCaption, 1, slot);
}

// The channels among `among` whose values of the categories `parts` in cal differ from those in
// baseline, value by value as a merge takes them.
MergeChannels ChannelsDiffering(const CalibrationDataClass& cal, const CalibrationDataClass& baseline, int32_t parts,
                                const MergeChannels& among)
{
    MergeChannels d = MergeChannels::none();
    for (int c = 0; c < CalibrationDataClass::kLinkedChannels; ++c) {
        const ChannelSet bit = ChannelBit(c);
        if ((parts & (CalCategory::Mu | CalCategory::FluorescenceMu)) && HasChannel(among.mu, c)
            && (cal.Mu(c) != baseline.Mu(c) || cal.MuRho(c) != baseline.MuRho(c) || cal.MuGain(c) != baseline.MuGain(c)))
            d.mu |= bit;
        if ((parts & (CalCategory::ExponentialSigma | CalCategory::PolynomialSigma)) && HasChannel(among.sigma, c)) {
            bool differs = cal.SigmaExp(c) != baseline.SigmaExp(c) || cal.UseSigmaExp(c) != baseline.UseSigmaExp(c);
            for (int i = 0; i <= 2; ++i)
                differs = differs || cal.Sigma(c, i) != baseline.Sigma(c, i);
            if (differs)
                d.sigma |= bit;
        }
        for (int g = 1; g <= 5; ++g) {
            if ((parts & CalCategory::Offset) && HasChannel(among.offset, c)
                && (cal.DarkOffset(c, g) != baseline.DarkOffset(c, g) || cal.NomOffset(c, g) != baseline.NomOffset(c, g)))
                d.offset |= bit;
            if ((parts & CalCategory::Offset) && HasChannel(among.flOffset, c)
                && cal.FlOffset(c, g) != baseline.FlOffset(c, g))
                d.flOffset |= bit;
            if ((parts & CalCategory::Gain) && HasChannel(among.gain, c) && cal.gain(c, g) != baseline.gain(c, g))
                d.gain |= bit;
        }
    }
    return d;
}

MergeChannels ChannelsOutside(const MergeChannels& m)
{
    return {kEveryChannel & ~m.mu, kEveryChannel & ~m.sigma, kEveryChannel & ~m.offset, kEveryChannel & ~m.flOffset,
            kEveryChannel & ~m.gain};
}

} // namespace

const QString CalWorkbench::kFlStatusMissing =
    QStringLiteral("The Brillon-6 did not report its fluorescence settings, so the workbench cannot put them back "
                   "when it closes.  Check them in Sampling Options afterwards.");

const QString CalWorkbench::kUnsavedQuestion =
    QStringLiteral("You have unsaved calibration data.  Do you wish to discard?");

// ---- Loading and closing -------------------------------------------------------------------

CalWorkbench::CalWorkbench(OwnerWindow& owner) : host_(owner)
{
    settings_ = DefaultCalSettings();
    boxes_[0].caption = QStringLiteral("Gains");
    boxes_[1].caption = QStringLiteral("Offsets");
    boxes_[2].caption = QStringLiteral("Mu/Sigma");
}

CalWorkbench::~CalWorkbench()
{
    if (loaded())
        unload();
}

CalibrationDataClass& CalWorkbench::WindowCal() { return WindowRecords(ownerSlot_).calibration(); }

StringQueue& CalWorkbench::replyQueue() { return line_->replies(); }

bool CalWorkbench::tabVisible(WorkbenchTab t) const
{
    if (!tabBuilt_[static_cast<size_t>(t)])
        return false;
    switch (t) {
    case WorkbenchTab::LoadStore:
    case WorkbenchTab::Mu:
        return true;
    case WorkbenchTab::DarkOffsets:
    case WorkbenchTab::Gains:
        // Both measure the instrument as it answers now: nothing to do without one.
        return procedureTabs_;
    }
    return false;
}

bool CalWorkbench::load(int slot)
{
    if (loaded() || slot < 0 || slot >= kWindowSlots)
        return false;
    // The workbench holds the owner's line for as long as it is open: it sets the instrument up
    // for measuring, and nothing else may write to it or take it away until it is put back.
    LineOwner& owner = LinkFor(slot).owner();
    if (owner.busy()) {
        ShowError(LineRefusal(slot, LineAction::LongOperation));
        return false;
    }
    lease_ = owner.begin(LineOperation::Workbench, [this] { return cancelFromOwner(); });
    if (!lease_)
        return false;

    RecallCalSettings(settings_);
    destLabel_ = QStringLiteral("Not saved");
    RevisedCalSaved = false;
    ProcessInProgress = CalProcess::None;
    MuDataCollected = OffsetDataCollected = GainDataCollected = false;
    measured_ = MergeChannels::none();
    savedRevised_.reset();
    MarkGainDataState();

    line_ = std::make_unique<SlotWorkbenchLine>(slot);
    exchange_ = std::make_unique<WorkbenchExchange>(*line_, WindowRecords(slot).InstType);

    ownerSlot_ = slot;
    host_.plotVsTime(slot);

    const WindowRecord& rec = WindowRecords(slot);
    procedureTabs_ = rec.Connected != 0;
    instrumentButtons_ = rec.Connected != 0;

    host_.attachReplyQueue(slot, &line_->replies());

    const InstrumentType calType = static_cast<InstrumentType>(WindowCal().DeviceType);
    caption_ = InstTypeName(calType) + QStringLiteral(" Calibration");
    host_.rebuildWindowMenus();

    baseline_.Copy(WindowCal());
    LoadBaselineCal();
    revised_.Changed = 0;

    instType_ = rec.InstType;
    setUpInstrument();
    currentTab_ = WorkbenchTab::LoadStore;
    notify();
    return true;
}

void CalWorkbench::setUpInstrument()
{
    const InstrumentType type = static_cast<InstrumentType>(instType_);
    setUp_ = false;
    if (IsRaptor(type)) {
        numChannels_ = 1;
        numOpticalChannels_ = 1;
    } else if (IsBrillon(type)) {
        numChannels_ = ChannelCount(type);
        numOpticalChannels_ = OpticalChannelCount(type);
    } else {
        numChannels_ = 0;
        numOpticalChannels_ = 0;
        return;
    }
    // Text queued for an instrument that is not there would go out to the next one connected.
    if (WindowRecords(ownerSlot_).Connected == 0)
        return;
    if (IsRaptor(type)) {
        host_.queueOutput(ownerSlot_, CommandLine(InstCommand::DataFormat, QStringLiteral("d")));
    } else {
        if (!host_.queryFlStatus(ownerSlot_) && type == TypeBrillon6)
            ShowError(kFlStatusMissing);
        host_.queueOutput(ownerSlot_, CommandLine(InstCommand::AGain, QStringLiteral("0,0")));
        host_.queueOutput(ownerSlot_, CommandLine(InstCommand::Am, QStringLiteral("1")));
    }
    host_.queueOutput(ownerSlot_, CommandLineUpper(InstCommand::Power, QStringLiteral("1")));
    host_.queueOutput(ownerSlot_, CommandLineUpper(InstCommand::Stop));
    setUp_ = true;
    host_.yield();
}

void CalWorkbench::RestoreInstrumentSettings()
{
    if (!setUp_ || WindowRecords(ownerSlot_).Connected == 0)
        return;
    const InstrumentType type = static_cast<InstrumentType>(instType_);
    if (IsBrillon(type)) {
        host_.sendFlSettings(ownerSlot_);
        host_.queueOutput(ownerSlot_, CommandLine(InstCommand::AGain, QStringLiteral("0,1")));
        host_.queueOutput(ownerSlot_, CommandLine(InstCommand::Gain, QStringLiteral("0,3")));
    } else if (IsRaptor(type)) {
        host_.queueOutput(ownerSlot_, CommandWordLower(InstCommand::Gain) + QStringLiteral("0\r"));
    }
    setUp_ = false;
}

int CalWorkbench::CheckProcessInProgress(bool askToAbandon)
{
    if (ProcessInProgress == CalProcess::None)
        return 1;
    QString what;
    switch (ProcessInProgress) {
    case CalProcess::Mu: what = QStringLiteral("A mu calibration "); break;
    case CalProcess::Gain: what = QStringLiteral("A gain calibration "); break;
    case CalProcess::Offset: what = QStringLiteral("An offset calibration "); break;
    default: what = QStringLiteral("A calibration "); break;
    }
    if (!askToAbandon) {
        ShowError(what + QStringLiteral("is in progress.  You must quit or finish that process before starting another."));
        return -1;
    }
    const int answer = AskUser(what + QStringLiteral("is in progress.  Do you wish to abandon it?"), kYesCaption, QString(), kNoCaption, 1,
                               ownerSlot_);
    if (answer == 1 && exchange_)
        exchange_->requestStop();
    return answer;
}

void CalWorkbench::refreshRevisedChanged()
{
    if (revisedEditor_.open())
        revised_.Changed = revisedEditor_.window->localChanged() | revised_.Changed;
}

bool CalWorkbench::revisedHasUnsavedEdits()
{
    // Hand edits are work too: those committed into the revised calibration since it was last
    // saved, and those still typed into its open editor.
    if (revisedEditor_.open() && revisedEditor_.window->localChanged() != 0)
        return true;
    if (savedRevised_)
        return revised_.Compare(*savedRevised_, CalCategory::All) != 0;
    return revised_.Changed != 0;
}

int CalWorkbench::PrepToClose()
{
    if (CheckProcessInProgress(true) != 1) {
        if (bringToFront)
            bringToFront();
        return -1;
    }
    ProcessInProgress = CalProcess::None;
    const bool measured = GainDataCollected || OffsetDataCollected || MuDataCollected;
    if (((measured && !RevisedCalSaved) || revisedHasUnsavedEdits())) {
        if (AskUser(kUnsavedQuestion, kYesCaption, QString(), kNoCaption, 1, ownerSlot_) != 1) {
            if (bringToFront)
                bringToFront();
            return -1;
        }
        RevisedCalSaved = true;
    }
    if (exchange_)
        exchange_->requestStop();
    closeEditors();
    return 1;
}

void CalWorkbench::unload()
{
    if (!loaded() || unloading_)
        return;
    unloading_ = true;
    const int slot = ownerSlot_;
    host_.attachReplyQueue(slot, nullptr);
    closeEditors();
    RestoreInstrumentSettings();
    lease_.end();
    ownerSlot_ = -1;
    host_.rebuildWindowMenus();
    unloading_ = false;
    if (closed)
        closed();
}

bool CalWorkbench::cancelFromOwner()
{
    // The owner closes (or the program ends): the workbench decides first.
    if (unloading_)
        return true;
    if (PrepToClose() != 1)
        return false;
    unload();
    return true;
}

void CalWorkbench::notify()
{
    if (changed)
        changed();
}

// ---- Editors ---------------------------------------------------------------------------------

void CalWorkbench::showEditor(Editor& e, CalibrationDataClass& cal, const QString& caption, bool readOnly)
{
    if (!e.window)
        e.window = host_.makeEditor();
    if (e.window)
        e.window->show(cal, caption, readOnly);
}

void CalWorkbench::closeEditors()
{
    for (Editor* e : {&baselineEditor_, &revisedEditor_})
        if (e->open())
            e->window->close();
}

// ---- Baseline and revised calibration --------------------------------------------------------

int CalWorkbench::ConfirmOverwriteRevisedEdits(int32_t parts)
{
    refreshRevisedChanged();
    int answer = 1;
    if ((parts & revised_.Changed) != 0)
        answer = askYesCancel(QStringLiteral("Selecting different calibration data will overwrite changes you manually "
                                             "typed into the revised calibration.  Proceed?"),
                              ownerSlot_);
    if (answer == 1)
        revised_.Changed &= ~parts;
    return answer;
}

int CalWorkbench::ConfirmNewBaseline()
{
    refreshRevisedChanged();
    int answer = 1;
    if (revised_.Changed != 0)
        answer = askYesCancel(QStringLiteral("Selecting a new baseline calibration will overwrite any changes you "
                                             "manually typed into the revised calibration.  Proceed?"),
                              ownerSlot_);
    if (answer == 1)
        revised_.Changed = 0;
    return answer;
}

void CalWorkbench::LoadBaselineCal()
{
    revised_.Copy(baseline_);
    revised_.Changed = 0;
    const QString source = baseline_.SourceFile();
    if (!source.isEmpty())
        sourceLabel_ = QStringLiteral("File ") + Quoted(GetBaseName(source) + QLatin1Char('.') + GetExtension(source));
    else
        sourceLabel_ = InstTypeName(static_cast<InstrumentType>(baseline_.DeviceType)) + QLatin1Char(' ')
                       + baseline_.SerialNum;
    if (baselineEditor_.open()) {
        baselineEditor_.window->reload();
        baselineEditor_.window->setCaption(QStringLiteral("Baseline Calibration"));
    }
    RefreshRevisedCal(false);
    // A new baseline drops every hand edit: hand edits from now on are told from the revised
    // calibration as it was just built, not from one saved before the baseline changed.
    // Merged measurements are counted apart (RevisedCalSaved).
    savedRevised_.emplace();
    savedRevised_->Copy(revised_);
}

void CalWorkbench::MarkGainDataState()
{
    IncludeBoxState& gains = boxes_[0];
    gainNoteVisible_ = false;
    gains.caption = QStringLiteral("Gains");
    // A box that becomes enabled is ticked; one already enabled keeps the operator's choice.
    auto follow = [this](IncludeBox b, bool data) {
        IncludeBoxState& box = boxes_[static_cast<size_t>(b)];
        if (data) {
            if (!box.enabled) {
                box.enabled = true;
                setIncludeBox(b, true);
            }
        } else {
            box.enabled = false;
            setIncludeBox(b, false);
        }
    };
    if (GainDataCollected && !OffsetDataCollected) {
        // Gains are worked out from offset-corrected signals: without offsets they cannot be used.
        gains.caption = QStringLiteral("Gains*");
        gainNoteVisible_ = true;
        gains.enabled = false;
        setIncludeBox(IncludeBox::Gains, false);
    } else {
        follow(IncludeBox::Gains, GainDataCollected && OffsetDataCollected);
    }
    follow(IncludeBox::Offsets, OffsetDataCollected);
    follow(IncludeBox::MuSigma, MuDataCollected);
    notify();
}

void CalWorkbench::setIncludeBox(IncludeBox b, bool checked)
{
    IncludeBoxState& box = boxes_[static_cast<size_t>(b)];
    // A disabled box has no measurements behind it: it cannot be ticked.
    if (box.checked == checked || (checked && !box.enabled))
        return;
    box.checked = checked;
    runBoxHandler(b);
    notify();
}

void CalWorkbench::runBoxHandler(IncludeBox b)
{
    const size_t i = static_cast<size_t>(b);
    if (guard_[i] || !loaded())
        return;
    const int32_t parts = kBoxParts[i];
    if (ConfirmOverwriteRevisedEdits(parts) == 1) {
        if (boxes_[i].checked)
            BuildRevisedCal(parts, 0, true);
        else
            BuildRevisedCal(0, parts, true);
        return;
    }
    // Refused: the box goes back without asking again.
    guard_[i] = true;
    setIncludeBox(b, !boxes_[i].checked);
    guard_[i] = false;
}

void CalWorkbench::RefreshRevisedCal(bool keepEdits)
{
    int32_t add = 0;
    int32_t remove = 0;
    for (size_t i = 0; i < kBoxParts.size(); ++i)
        (boxes_[i].checked ? add : remove) |= kBoxParts[i];
    BuildRevisedCal(add, remove, keepEdits);
}

void CalWorkbench::BuildRevisedCal(int32_t addParts, int32_t removeParts, bool keepEdits)
{
    revised_.Merge(baseline_, CalCategory::PolynomialSigma);
    if (!keepEdits) {
        const InstrumentType type = static_cast<InstrumentType>(instType_);
        for (int c = OpticalChannelCount(type); c < ChannelCount(type); ++c)
            revised_.setMu(c, 0, baseline_.Mu(c));
    }
    if (keepEdits && revisedEditor_.open())
        revisedEditor_.window->saveChangesToSourceCal();
    // Only channels that differ from the baseline are taken back, so that the others keep its
    // values exactly (a merge makes gains relative to the Mu gain, to six digits).
    if (removeParts != 0) {
        revised_.Merge(baseline_, removeParts, ChannelsDiffering(revised_, baseline_, removeParts, MergeChannels{}));
        if (removeParts & CalCategory::Mu)
            revised_.bCalTemp = baseline_.bCalTemp;
        // Values measured now that stay in the calibration date it now, so that the instrument
        // never carries them under the baseline's date (and its age reminder counts from today);
        // only a calibration back to the baseline in every box takes the baseline's date.
        bool anyTicked = false;
        for (const IncludeBoxState& box : boxes_)
            anyTicked = anyTicked || box.checked;
        revised_.CalTime = anyTicked ? QDateTime::currentDateTimeUtc() : baseline_.CalTime;
    }
    if (addParts != 0) {
        // New measurements hold only the channels a procedure measured; every other channel
        // goes back to the baseline, so that neither an earlier run's values nor those of an
        // empty calibration reach the revised one.
        revised_.Merge(baseline_, addParts,
                       ChannelsDiffering(revised_, baseline_, addParts, ChannelsOutside(measured_)));
        // The run's temperature comes with its Mu values only.
        if (addParts & CalCategory::Mu)
            revised_.bCalTemp = baseline_.bCalTemp;
        revised_.Merge(newCal_, addParts, measured_);
        revised_.CalTime = QDateTime::currentDateTimeUtc();
    }
    revised_.Changed &= ~(addParts | removeParts);
    if (revisedEditor_.open())
        revisedEditor_.window->reload();
    if ((addParts | removeParts) != 0)
        destLabel_ = QStringLiteral("Not saved");
    RevisedCalSaved = false;
    notify();
}

void CalWorkbench::TurnOnGraphChannels(int32_t calParts)
{
    if (!loaded())
        return;
    const InstrumentType calType = static_cast<InstrumentType>(WindowCal().DeviceType);
    const InstrumentType type = static_cast<InstrumentType>(instType_);
    int i = 0;
    for (; i < OpticalChannelCount(calType); ++i)
        host_.setGraphChannel(ownerSlot_, i, true);
    if (calParts & (CalCategory::Mu | CalCategory::Gain)) {
        for (; i < ChannelCount(type); ++i)
            host_.setGraphChannel(ownerSlot_, i, false);
    } else if (calParts & CalCategory::Offset) {
        if (IsBrillon(type)) {
            for (; i < ChannelCount(type); ++i)
                host_.setGraphChannel(ownerSlot_, i, true);
        } else {
            host_.setGraphChannel(ownerSlot_, 1, false);
            host_.setGraphChannel(ownerSlot_, 2, false);
        }
    }
}

void CalWorkbench::fromFileClicked()
{
    if (!loaded())
        return;
    // The file is chosen and checked before anything typed is given up, so that a refused file
    // changes nothing.
    QString file;
    if (!OpenFileDialog(LastCalFolder, QStringLiteral("Select Calibration File"), OpenCalibration, file))
        return;
    LastCalFolder = GetFolder(file);
    if (!FileExists(file)) {
        ShowError(QStringLiteral("Could not find '") + file + QLatin1Char('\''));
        return;
    }
    QString fileSerial;
    const InstrumentType fileType = GetCalFileDeviceType(file, fileSerial);
    const WindowRecord& rec = WindowRecords(ownerSlot_);
    if (rec.Connected != 0) {
        const InstrumentType connected = static_cast<InstrumentType>(rec.InstType);
        if (connected != fileType) {
            ShowError(QStringLiteral("The selected calibration file cannot be loaded because it is for a ")
                      + InstTypeName(fileType) + QStringLiteral(", but a ") + InstTypeName(connected)
                      + QStringLiteral(" is connected."));
            return;
        }
        if (!SerialNumbersMatch(fileSerial, rec.SerialNumber)
            && askYesCancel(QStringLiteral("The serial number of the file (") + fileSerial
                                + QStringLiteral(") does not match that of the connected instrument (")
                                + rec.SerialNumber + QStringLiteral(").  Use it anyway?"),
                            ownerSlot_)
                   != 1)
            return;
    }
    // Read into an object of its own: a file that fails to load leaves the baseline whole.
    CalibrationDataClass candidate;
    if (!candidate.setSourceFile(file) || candidate.SourceFile() != file) {
        ShowError(QStringLiteral("The file could not be loaded."));
        return;
    }
    if (ConfirmNewBaseline() != 1)
        return;
    baseline_.Copy(candidate);
    baseline_.setSourceFileName(file);
    LoadBaselineCal();
}

void CalWorkbench::fromInstrumentClicked()
{
    if (!loaded())
        return;
    if (ConfirmNewBaseline() != 1)
        return;
    if (WindowRecords(ownerSlot_).Connected == 0) {
        ShowError(QStringLiteral("No instrument is connected. Close the calibration dialog box and connect to an instrument."));
        return;
    }
    // The read replaces the window's own calibration: its unsaved changes are offered first.
    if (host_.promptSaveWindowCalibration(ownerSlot_) == -1)
        return;
    bool read = false;
    {
        // The reconnection is a step of the workbench's own hold on the line.
        const LineOwner::Host nested = LinkFor(ownerSlot_).owner().host();
        read = host_.reconnectReadingCalibration(ownerSlot_);
    }
    if (!read)
        return;
    baseline_.Copy(WindowCal());
    LoadBaselineCal();
}

void CalWorkbench::viewBaselineClicked()
{
    showEditor(baselineEditor_, baseline_, QStringLiteral("Baseline Calibration"), true);
}

void CalWorkbench::viewRevisedClicked()
{
    showEditor(revisedEditor_, revised_, QStringLiteral("Revised Calibration"), false);
}

void CalWorkbench::compareClicked()
{
    host_.compare(baseline_, revised_);
}

void CalWorkbench::toFileClicked()
{
    if (!loaded())
        return;
    if (revisedEditor_.open() && revisedEditor_.window->localChanged() != 0)
        revisedEditor_.window->saveChangesToSourceCal();
    const int r = host_.saveCalibrationAs(ownerSlot_, revised_);
    if (r == 1) {
        const QString saved = revised_.SavedFile();
        if (!saved.isEmpty() && saved == baseline_.SourceFile()) {
            // The baseline's own file was overwritten: the baseline is what was just written.
            CalibrationDataClass reread;
            if (reread.setSourceFile(saved)) {
                baseline_.Copy(reread);
                baseline_.setSourceFileName(saved);
                LoadBaselineCal();
            }
        }
        markRevisedSaved();
        destLabel_ = QStringLiteral("File ") + Quoted(GetFileName(revised_.SavedFile()));
    }
    // A cancelled or failed save leaves the label as it was.
    notify();
}

void CalWorkbench::markRevisedSaved()
{
    RevisedCalSaved = true;
    savedRevised_.emplace();
    savedRevised_->Copy(revised_);
    // The open editor starts again from what was saved, so what is typed from now on is new.
    if (revisedEditor_.open())
        revisedEditor_.window->reload();
}

void CalWorkbench::toInstrumentClicked()
{
    if (!loaded())
        return;
    if (WindowRecords(ownerSlot_).Connected == 0) {
        ShowError(QStringLiteral("Cannot send data because no instrument is connected."));
        return;
    }
    const InstrumentType type = static_cast<InstrumentType>(instType_);
    if (IsRaptor(type)
        && askYesCancel(QStringLiteral("Load the calibration data permanently into the instrument?"), ownerSlot_) != 1)
        return;
    if (revisedEditor_.open())
        revisedEditor_.window->saveChangesToSourceCal();
    const int32_t d = revised_.Compare(WindowCal(), CalCategory::Configuration | CalCategory::Identification);
    if (d != 0) {
        QString word;
        if ((d & CalCategory::Configuration) && (d & CalCategory::Identification))
            word = QStringLiteral("configuration and identifying");
        else if (d & CalCategory::Configuration)
            word = QStringLiteral("configuration");
        else
            word = QStringLiteral("identifying");
        if (askYesCancel(QStringLiteral("The ") + word
                             + QStringLiteral(" information of the instrument does not match that indicated in the "
                                              "calibration file.  Are you sure you want to load it?"),
                         ownerSlot_)
            != 1)
            return;
    }
    bool permanent = false;
    {
        // The store (and its read-back) run as steps of the workbench's hold on the line.
        const LineOwner::Host nested = LinkFor(ownerSlot_).owner().host();
        permanent = host_.sendToInstrument(ownerSlot_, revised_);
    }
    destLabel_ = InstTypeName(type);
    if (permanent) {
        markRevisedSaved();
    } else {
        destLabel_ += QStringLiteral(" (not permanent)");
        RevisedCalSaved = false;
    }
    notify();
}

void CalWorkbench::tabChanged(WorkbenchTab t)
{
    currentTab_ = t;
    notify();
}

QString CalWorkbench::helpPage(WorkbenchTab t)
{
    switch (t) {
    case WorkbenchTab::LoadStore: return QStringLiteral("aboutLoadStore.htm");
    case WorkbenchTab::Mu: return QStringLiteral("aboutMus.htm");
    case WorkbenchTab::DarkOffsets: return QStringLiteral("aboutOffsets.htm");
    case WorkbenchTab::Gains: return QStringLiteral("aboutGains.htm");
    }
    return QString();
}

void CalWorkbench::helpClicked()
{
    const QString page = helpPage(currentTab_);
    if (!page.isEmpty())
        host_.openHelp(page);
}

} // namespace qm

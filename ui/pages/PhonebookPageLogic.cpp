/*
 * Implements the page logic. Window events (selection, search, buttons) and main-window notices
 * (call state, device names, connection details) arrive as method calls, update a few flags, and
 * become calls on the CPhonebookPageView and on CPhonebook. The call state and whether both
 * devices are chosen decide which controls are enabled, while IdleFace and ConnectedFace set the
 * whole control set for each side of a call. Until Start runs, the methods that draw only store
 * their input or return. Add, copy and edit save the phonebook and refill the list, which
 * reselects the entry by its stored name.
 */
#include "ui/pages/PhonebookPageLogic.h"

#include <cstring>

#include "call/CallStates.h"
#include "common/MainWindowMessages.h"
#include "common/Phonebook.h"
#include "common/Translator.h"
#include "ui/destinations/IsdnFormatRules.h"

namespace {

constexpr int kLabels = CTranslator::kPageSection;

namespace LabelLine {
constexpr int kNoDevice = 10;
constexpr int kConfirmDelete = 23;
}  // namespace LabelLine

namespace ErrorLine {
constexpr int kRedialDestinationMissing = 110;
constexpr int kRedialDestinationWillBeAsked = 111;
}  // namespace ErrorLine

// Zero-fills the field and copies at most size-1 bytes, so the result stays NUL-terminated and
// longer text is cut. For example, with size 4 and "12345", it copies "123" followed by a zero
// byte. Empty text leaves the field all zeros.
void CopyNumber(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

}  // namespace

// m_traits keeps a reference to the object that PageTraitsOf returns for this kind. The view and
// the translator are also held by reference, and the settings are moved in.
CPhonebookPageLogic::CPhonebookPageLogic(int kind, CPhonebookPageView& view, const CTranslator& translator,
                                         CSettings settings)
    : m_traits(PageTraitsOf(kind)), m_view(view), m_translator(translator), m_settings(std::move(settings)) {}

// m_started is set first because ShowDevices, IdleFace and the RefreshList at the end of IdleFace
// all return early without it.
void CPhonebookPageLogic::Start() {
    m_started = true;
    ShowDevices();
    IdleFace();
}

// Kind() is tested as a bit of the mask. For example, kind 2 with mask 3 makes the page available.
// No control is updated here: the new value takes effect on the next selection change or call
// state.
void CPhonebookPageLogic::SetAvailableTransports(int mask) { m_available = (mask & Kind()) != 0; }

// The traits supply member-function pointers into CSettings, so each kind keeps its own last
// selected name.
std::string CPhonebookPageLogic::SelectionSetting() const { return (m_settings.*m_traits.selection)(); }

void CPhonebookPageLogic::SetSelectionSetting(const char* name) const {
    (m_settings.*m_traits.setSelection)(name);
}

// The phonebook reads the list's selection through the view. Without a phonebook there is no
// selection.
PhonebookEntry* CPhonebookPageLogic::Selected() {
    return m_phonebook ? m_phonebook->GetSelectedEntry(&m_view, Kind()) : nullptr;
}

// Editing and Connect are disabled first. Reselecting the saved name and then calling
// OnSelectionChanged enables them again only if that name is still in the refilled list.
void CPhonebookPageLogic::RefreshList() {
    if (!m_phonebook || !m_started) return;
    m_phonebook->FillListCtrl(&m_view, Kind());
    EnableEditing(false);
    m_view.EnableControl(PageControl::Connect, false);
    m_view.SelectListItem(SelectionSetting(), false);
    OnSelectionChanged();
}

// Empty search text keeps the current selection. Any other text selects the first name that starts
// with it, ignoring case. In both cases the panels and buttons follow the resulting selection.
void CPhonebookPageLogic::OnSearchChanged(const std::string& text) {
    if (!text.empty()) m_view.SelectListItem(text, true);
    OnSelectionChanged();
}

void CPhonebookPageLogic::EnableEditing(bool on) {
    m_view.EnableControl(PageControl::Edit, on);
    m_view.EnableControl(PageControl::Copy, on);
    m_view.EnableControl(PageControl::Delete, on);
}

void CPhonebookPageLogic::OnSelectionChanged() {
    if (!m_phonebook) return;
    PhonebookEntry* entry = Selected();
    if (!entry) {
        m_view.ShowSelection({});
        // Nothing chosen, nothing to edit or dial; a call's Stop stays.
        if (m_callState <= CALL_IDLE) {
            EnableEditing(false);
            m_view.EnableControl(PageControl::Connect, false);
        }
        return;
    }
    // The name is stored even during a call, so a later refill selects this entry again.
    SetSelectionSetting(entry->name);
    // Signed on purpose: 17 (failed) is no idle state here.
    if (m_callState > CALL_IDLE) return;
    EnableEditing(true);
    // Connect needs the transport to be available and both an input and an output device to be
    // chosen.
    m_view.EnableControl(PageControl::Connect, m_available && !m_noInput && !m_noOutput);
    m_view.ShowSelection(SelectionTextsOf(m_translator, Kind(), *entry));
    CheckAutoRedial(*entry);
}

void CPhonebookPageLogic::CheckAutoRedial(const PhonebookEntry& entry) {
    // Nothing happens unless auto-redial is on and its target cannot be found. If the user accepts
    // the dialog, OnEdit's refill comes back here, so the message repeats while the target is
    // still missing.
    if (!entry.autoReconnect || m_phonebook->FindEntry(entry.reconnectName, entry.reconnectKind)) return;
    const int s = CTranslator::kErrorSection;
    m_view.ShowError(std::string(m_translator.GetSectionText(
                         s, ErrorLine::kRedialDestinationMissing,
                         "This destination uses auto-redial, but the selected redial destination does not exist.")) +
                     "\n\n" +
                     m_translator.GetSectionText(
                         s, ErrorLine::kRedialDestinationWillBeAsked,
                         "The edit dialog will now open to allow you to select the auto-redial destination."));
    OnEdit();
}

void CPhonebookPageLogic::OnDoubleClick() {
    // Only the exact idle state opens the editor. Every other state ignores the double click.
    if (m_callState == CALL_IDLE) OnEdit();
}

// The new entry's name is stored before the refill, so RefreshList selects the entry just added.
void CPhonebookPageLogic::OnAdd() {
    if (!m_phonebook) return;
    PhonebookEntry entry;
    if (!m_view.RunDestinationDialog(nullptr, entry)) return;
    m_phonebook->AddEntry(entry);
    m_phonebook->Save();
    SetSelectionSetting(entry.name);
    RefreshList();
}

// The selection setting is left unchanged, so the refill reselects by the previously stored name.
void CPhonebookPageLogic::OnCopy() {
    if (!m_phonebook) return;
    m_phonebook->CopySelectedEntry(&m_view, Kind());
    m_phonebook->Save();
    RefreshList();
}

// No phonebook check is needed here, because Selected returns null when there is no phonebook.
void CPhonebookPageLogic::OnEdit() {
    PhonebookEntry* stored = Selected();
    if (!stored) return;
    PhonebookEntry edited;
    if (!m_view.RunDestinationDialog(stored, edited)) return;
    *stored = edited;  // same record, same place in the list
    // The record is changed in place, so the phonebook is marked modified before it is saved.
    m_phonebook->MarkModified();
    SetSelectionSetting(stored->name);
    m_phonebook->Save();
    RefreshList();
}

void CPhonebookPageLogic::OnDelete() {
    if (!m_phonebook) return;
    if (!m_view.Confirm(m_translator.GetSectionText(kLabels, LabelLine::kConfirmDelete,
                                                    "Are you sure you want to delete this destination?")))
        return;
    // If the user cancels the confirmation, the method has already returned and nothing is
    // deleted.
    m_phonebook->DeleteSelectedEntry(&m_view, Kind());
    RefreshList();
}

void CPhonebookPageLogic::OnConnectPressed() {
    if (!m_phonebook) return;
    // Connect is disabled before any message is sent, so a second press cannot send a second
    // request. ConnectedFace or IdleFace enables it again when the call state arrives.
    m_view.EnableControl(PageControl::Connect, false);
    if (IsOffCall(CallStateOf(m_callState))) {
        const PhonebookEntry* entry = Selected();
        if (!entry) return;  // stays disabled until the next selection change
        m_view.ShowConnectionName(RemoteNameLine(m_translator, entry->name));
        if (!m_traits.dialsNumbers)
            m_view.ShowConnectionLines(ConnectionLinesOf(m_translator, Kind(), m_available, &entry->connection));
        m_view.SendToMain(WM_CONNECT_REQUEST, 0);
    } else {
        // During a call the same button acts as Stop.
        m_view.SendToMain(WM_STOP_REQUEST, 0);
    }
}

void CPhonebookPageLogic::OnSelectDevice(bool input) {
    // Choosing the input sends WM_DEVICES_CHANGED and choosing the output sends WM_REINIT_AUDIO. A
    // cancelled dialog sends nothing.
    if (!m_view.RunDeviceDialog(input ? 1 : 0)) return;
    m_view.SendToMain(input ? WM_DEVICES_CHANGED : WM_REINIT_AUDIO, 0);
}

void CPhonebookPageLogic::OnQuickButton(int id, const std::string& number1, const std::string& number2) {
    // The quick buttons only work in MiniISDN mode. Hang up sends a stop request without building
    // an entry.
    if (!m_miniIsdn) return;
    if (id == kQuickHangUp) {
        m_view.SendToMain(WM_STOP_REQUEST, 0);
        return;
    }
    // Each preset builds a fresh entry, and an unknown id returns without sending anything. Only
    // Layer II fills number2.
    PhonebookEntry e;
    AudioFormat& f = e.format;
    switch (id) {
    case kQuickPhone:
        f.codingType = m_settings.GetISDNG711Type();
        f.bitRate = 64000;
        f.sampleRate = 8000;
        f.deviceMode = DEVICEMODE_MONO;
        break;
    case kQuickG722:
        f.codingType = CodingOfIsdnChoice(IsdnChoice::G722);
        f.bitRate = 64000;
        f.sampleRate = 16000;
        f.deviceMode = DEVICEMODE_MONO;
        break;
    case kQuickMp2:
        f.codingType = CodingOfIsdnChoice(IsdnChoice::Layer2);
        f.bitRate = 128000;
        f.sampleRate = 48000;
        f.deviceMode = DEVICEMODE_JOINT_STEREO;
        CopyNumber(e.connection.isdn.number2, sizeof(e.connection.isdn.number2), number2);
        break;
    default:
        return;
    }
    CopyNumber(e.connection.isdn.number1, sizeof(e.connection.isdn.number1), number1);
    e.connection.kind = Kind();
    // The entry is kept for GetConnectEntry, which the main window calls after it receives the
    // request.
    m_quickEntry = e;
    m_view.SendToMain(WM_CONNECT_REQUEST, 0);
}

void CPhonebookPageLogic::OnCallState(int state, int kind) {
    // The state is stored even before Start, so that later selection checks can use it.
    m_callState = state;
    if (!m_started) return;
    // While a clip is playing, the meter runs and device selection is locked, and the other
    // controls stay as they are.
    if (state == CALL_CLIP_PLAYING) {
        m_view.SetMeterActive(true);
        m_view.EnableControl(PageControl::SelectInput, false);
        m_view.EnableControl(PageControl::SelectOutput, false);
        return;
    }
    // For this page's own kind, idle restores the idle controls and the three call states switch
    // to the connected controls. Any other state of its own kind changes nothing. A different
    // kind, or an unavailable page, gets the idle controls.
    if (m_available && kind == Kind()) {
        if (state == CALL_IDLE) IdleFace();
        if (state == CALL_CONNECTING || state == CALL_LINK_UP || state == CALL_CONNECTED) ConnectedFace();
        if (state == CALL_CONNECTED) m_view.SetMeterActive(true);
        return;
    }
    IdleFace();
}

void CPhonebookPageLogic::IdleFace() {
    m_view.ShowConnectionName("");
    m_view.ShowConnectionLines(ConnectionLinesOf(m_translator, Kind(), m_available, nullptr));
    m_view.ShowReceiveFormat("");
    m_view.ShowTransmitFormat("");
    m_view.ShowIndicators(0, 0);
    m_view.SetMeterActive(false);
    for (PageControl c : {PageControl::List, PageControl::Search, PageControl::Add, PageControl::SelectInput,
                          PageControl::SelectOutput})
        m_view.EnableControl(c, true);
    m_view.ShowConnectFace(false);
    if (m_traits.quickDial) {
        for (PageControl c : {PageControl::QuickPhone, PageControl::QuickG722, PageControl::QuickMp2})
            m_view.EnableControl(c, true);
        m_view.EnableControl(PageControl::QuickHangUp, false);
    }
    // The refill then enables editing and Connect according to the current selection.
    RefreshList();
}

void CPhonebookPageLogic::ConnectedFace() {
    for (PageControl c : {PageControl::Add, PageControl::Edit, PageControl::Copy, PageControl::Delete,
                          PageControl::Search, PageControl::List, PageControl::SelectInput, PageControl::SelectOutput})
        m_view.EnableControl(c, false);
    if (m_traits.quickDial) {
        for (PageControl c : {PageControl::QuickPhone, PageControl::QuickG722, PageControl::QuickMp2})
            m_view.EnableControl(c, false);
        m_view.EnableControl(PageControl::QuickHangUp, true);
    }
    m_view.ShowConnectFace(true);
    // Connect stays enabled during a call because it now serves as the Stop button.
    m_view.EnableControl(PageControl::Connect, true);
}

void CPhonebookPageLogic::ShowDevices() {
    // The fallback text is fetched every time, but it is shown only after Start.
    const std::string none = m_translator.GetSectionText(kLabels, LabelLine::kNoDevice, "No device selected!");
    if (m_started) m_view.ShowDeviceNames(m_noInput ? none : m_inputName, m_noOutput ? none : m_outputName);
}

void CPhonebookPageLogic::SetInputDeviceName(const std::string& name) {
    m_inputName = name;
    // An empty name means no input device. The slider and Connect are then checked again.
    m_noInput = name.empty();
    ShowDevices();
    EnableInputSlider();
    OnSelectionChanged();
}

void CPhonebookPageLogic::SetOutputDeviceName(const std::string& name) {
    m_outputName = name;
    m_noOutput = name.empty();
    ShowDevices();
    OnSelectionChanged();
}

void CPhonebookPageLogic::SetInputLevelReadable(bool readable) {
    m_inputLevelReadable = readable;
    EnableInputSlider();
}

void CPhonebookPageLogic::EnableInputSlider() {
    m_view.EnableControl(PageControl::InputSlider, m_inputLevelReadable && !m_noInput);
}

bool CPhonebookPageLogic::GetConnectEntry(PhonebookEntry& out) {
    // In MiniISDN mode this always succeeds and returns the last quick entry, which is
    // default-constructed if no quick button has been pressed.
    if (m_miniIsdn) {
        out = m_quickEntry;
        return true;
    }
    const PhonebookEntry* entry = Selected();
    if (!entry) return false;
    out = *entry;
    // One channel dials one number, whatever the entry keeps for two.
    if (m_traits.dialsNumbers && out.format.bitRate == 64000)
        std::memset(out.connection.isdn.number2, 0, sizeof(out.connection.isdn.number2));
    return true;
}

void CPhonebookPageLogic::ShowConnection(const ConnectionInfo& info) {
    // Kinds that dial numbers show no connection details while their transport is unavailable.
    if (!m_started || (m_traits.dialsNumbers && !m_available)) return;
    m_view.ShowConnectionLines(ConnectionLinesOf(m_translator, Kind(), m_available, &info));
}

void CPhonebookPageLogic::ShowRemoteName(const char* name) {
    if (m_started) m_view.ShowConnectionName(RemoteNameLine(m_translator, name));
}

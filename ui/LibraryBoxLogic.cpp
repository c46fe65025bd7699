/*
 * Keeps the library list and its selection in step with the folder on disk, and imports queued
 * files one at a time. Relist is the hub: it reads the folder, gives the view its rows, restores
 * the selection by slot and notifies the owner. ImportNext takes the front of the queue and starts
 * a CClipImport, reporting each refusal. OnImportTimer then runs up to kStepsPerTick steps per
 * tick, feeds the progress dialog, and on completion finishes, relists and chains to the next
 * file. Drag reordering moves from none to armed on a move over an entry, then to dragging on the
 * next move; a release over a row or below the list moves the source slot.
 */
#include "ui/LibraryBoxLogic.h"

#include <cstdio>

#include "platform/MessageBoxCodes.h"

namespace {

constexpr int kLibrarySection = CTranslator::kLibrarySection;
constexpr int kErrorSection = CTranslator::kErrorSection;

// Lines of the library's section.
namespace Line {
constexpr int kImporting = 2;
constexpr int kFormatOf = 3;
constexpr int kUnrecognised = 4;
constexpr int kTheFile = 5;
constexpr int kNotPcm = 6;
constexpr int kOverwrite = 10;
}  // namespace Line

// Lines of the error section.
namespace ErrorLine {
constexpr int kLibraryFull = 9;
constexpr int kCannotStartConverter = 114;
constexpr int kCannotCreateConverter = 115;
constexpr int kCannotOpenSource = 116;
constexpr int kCannotOpenDestination = 117;
}  // namespace ErrorLine

std::string BaseName(const std::string& path) {
    // Both separators count, so "a/b\c.wav" gives "c.wav". A path without any separator is
    // returned whole, and a trailing separator gives an empty name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CLibraryBoxLogic::CLibraryBoxLogic(CLibraryBoxView& view) : m_view(view) {
    m_translator.SetSection(kLibrarySection);
    m_translator.AttachWindow(&m_view);
}

CLibraryBoxLogic::~CLibraryBoxLogic() {
    // The queue is emptied and any import still held is finished, as FinishImport does at a normal
    // end.
    m_queue.clear();
    if (m_import) m_import->Finish();
}

std::string CLibraryBoxLogic::EntryText(const LibraryClip& clip) {
    char number[16];
    // The width is padded to 2: slot 7 gives " 7", slot 12 gives "12", and a three-digit slot is
    // wider; 16 bytes hold any int.
    std::snprintf(number, sizeof number, "%2d", clip.slot);
    return std::string(number) + "\t" + clip.title;
}

void CLibraryBoxLogic::Init(const std::string& folder, int selectedSlot, bool fastCpu) {
    // fastCpu later chooses the import timer's interval.
    m_fastCpu = fastCpu;
    m_selectedSlot = selectedSlot;
    m_folder = std::make_unique<CLibraryFolder>(folder);
    Relist();
}

void CLibraryBoxLogic::ReloadLocation(const std::string& folder) {
    // The same folder is not reloaded; before Init m_folder is null, so the first call always
    // loads.
    if (m_folder && folder == m_folder->GetFolder()) return;
    m_folder = std::make_unique<CLibraryFolder>(folder);
    Relist();
}

void CLibraryBoxLogic::Relist() {
    // m_clips is replaced whole, so every row index held elsewhere refers to this new list.
    m_clips = m_folder->List();
    std::vector<std::string> texts;
    texts.reserve(m_clips.size());
    for (const LibraryClip& c : m_clips) texts.push_back(EntryText(c));
    m_view.ShowEntries(texts);
    // By slot number: the text " 1" would also begin "10" to "19".
    int row = -1;
    for (size_t i = 0; i < m_clips.size(); ++i) {
        if (m_clips[i].slot == m_selectedSlot) {
            row = static_cast<int>(i);
            break;
        }
    }
    // When the saved slot is gone, the first entry is chosen; an empty list leaves no selection
    // (-1).
    if (row < 0 && !m_clips.empty()) row = 0;
    Select(row);
    m_view.NotifyOwner();
}

void CLibraryBoxLogic::Select(int row) {
    m_row = row;
    // Row -1 stores slot 0 for "none"; any other row must index m_clips.
    m_selectedSlot = row >= 0 ? m_clips[static_cast<size_t>(row)].slot : 0;
    m_view.SelectRow(row);
}

int CLibraryBoxLogic::QueueFile(const std::string& name) {
    m_queue.push_back(name);
    // Nothing starts here; ImportNext takes the queued names in order.
    return 1;
}

void CLibraryBoxLogic::ShowFormatMessage(int firstLine, const char* first, int secondLine, const char* second,
                                         const std::string& name, const std::string& reason) {
    // The box reads: first text, blank line, file name, blank line, second text, then the reason
    // after one more blank line when there is one.
    std::string text = std::string(m_translator.GetSectionText(kLibrarySection, firstLine, first)) + "\n\n" + name +
                       "\n\n" + m_translator.GetSectionText(kLibrarySection, secondLine, second);
    if (!reason.empty()) text += "\n\n" + reason;
    m_view.MessageBox(text.c_str(),
                      m_translator.GetSectionText(kErrorSection, CTranslator::kErrorCaptionLine, "Error..."),
                      MB_ICONERROR | MB_SETFOREGROUND);
}

int CLibraryBoxLogic::ImportNext() {
    // One import at a time: with no folder, an import running, or an empty queue, nothing starts.
    if (!m_folder || Importing() || m_queue.empty()) return 0;
    const std::string name = m_queue.front();
    m_queue.pop_front();
    // The name is kept for the failure message that OnImportTimer may show later.
    m_importName = name;
    m_import = std::make_unique<CClipImport>();
    ImportResult result = m_import->Start(name, *m_folder);
    if (result == ImportResult::kDestinationExists) {
        // A declined overwrite returns 0, and none of the files queued after it start.
        if (!m_translator.Confirm(Line::kOverwrite,
                                  "The destination file already exists. Overwrite the existing entry?"))
            return 0;
        result = m_import->Start(name, *m_folder, true);
    }
    // Only kStarted goes on to the progress dialog; each refusal reports and returns 0, and
    // kDestinationExists after the overwrite attempt returns without a message.
    switch (result) {
        case ImportResult::kStarted: break;
        case ImportResult::kUnrecognised:
            ShowFormatMessage(Line::kFormatOf, "The format of the file:", Line::kUnrecognised,
                              "is unrecognised or unsupported.", name, m_import->GetErrorText());
            return 0;
        case ImportResult::kNotPcm:
            ShowFormatMessage(Line::kTheFile, "The file:", Line::kNotPcm, "does not contain PCM audio.", name,
                              std::string());
            return 0;
        case ImportResult::kLibraryFull:
            m_translator.ShowError(ErrorLine::kLibraryFull,
                                   "Unable to add more audio: the audio library is full");
            return 0;
        case ImportResult::kDestinationExists: return 0;
        case ImportResult::kDestinationOpen:
            m_translator.ShowError(ErrorLine::kCannotOpenDestination,
                                   "The destination file could not be opened.");
            return 0;
        case ImportResult::kSourceOpen:
            m_translator.ShowError(ErrorLine::kCannotOpenSource, "The source file could not be opened.");
            return 0;
        case ImportResult::kConverterCreate:
            m_translator.ShowError(ErrorLine::kCannotCreateConverter, "Unable convert the samplerate.");
            return 0;
        case ImportResult::kConverterStart:
            m_translator.ShowError(ErrorLine::kCannotStartConverter,
                                   "Unable start the samplerate conversion.");
            return 0;
    }
    m_progress = m_view.OpenProgress(
        m_translator.GetSectionText(kLibrarySection, Line::kImporting, "Importing into the audio library..."),
        BaseName(name));
    // When the dialog could not be made, the import runs without progress updates.
    if (m_progress) m_view.SetProgress(0);
    // A tick every 10 ms on a fast CPU and every 50 ms otherwise.
    m_view.ArmImportTimer(m_fastCpu ? 10 : 50);
    return 1;
}

void CLibraryBoxLogic::OnImportTimer() {
    // A tick with no running import only stops the timer.
    if (!Importing()) {
        m_view.StopImportTimer();
        return;
    }
    for (int i = 0; i < kStepsPerTick; ++i) {
        bool more = m_import->Step() != 0;
        // SetProgress returning false means the operator confirmed the cancel in the dialog.
        if (more && m_progress && !m_view.SetProgress(m_import->GetPercent())) {
            m_import->Cancel();  // the operator's cancel leaves no partial clip
            more = false;
        }
        if (!more) {
            // FinishImport closes the dialog and stops the timer before Relist, so the new clip
            // shows in the list.
            FinishImport();
            Relist();
            if (m_import->Failed()) {
                ShowFormatMessage(Line::kFormatOf, "The format of the file:", Line::kUnrecognised,
                                  "is unrecognised or unsupported.", m_importName, m_import->GetErrorText());
                return;  // the chain stops at a refused file, as at its start
            }
            // The next queued file starts and arms the timer again; an empty queue ends the chain
            // here.
            ImportNext();
            return;
        }
    }
}

void CLibraryBoxLogic::FinishImport() {
    // Each step checks its own state, so this can run with no import or no dialog.
    if (m_import) m_import->Finish();
    if (m_progress) m_view.CloseProgress();
    m_progress = false;
    m_view.StopImportTimer();
}

int CLibraryBoxLogic::TakeSelection(int row) {
    // Out of range, including -1 for none, clears the row but keeps m_selectedSlot, so Reselect
    // can find the clip again.
    if (row < 0 || row >= static_cast<int>(m_clips.size())) {
        m_row = -1;
        return 0;
    }
    // The view already shows this row, so SelectRow is not called.
    m_row = row;
    m_selectedSlot = m_clips[static_cast<size_t>(row)].slot;
    return 1;
}

int CLibraryBoxLogic::SelectEntry(int n) {
    // n counts from 1 (n=3 selects row 2); out of range, the view is set back to the current row
    // so it matches the logic.
    if (n < 1 || n > static_cast<int>(m_clips.size())) {
        m_view.SelectRow(m_row);
        return 0;
    }
    Select(n - 1);
    return 1;
}

int CLibraryBoxLogic::SelectNext() {
    // No selection, or the last row selected, returns 0.
    if (m_row < 0 || m_row + 1 >= static_cast<int>(m_clips.size())) return 0;
    Select(m_row + 1);
    return 1;
}

int CLibraryBoxLogic::SelectPrevious() {
    // Row 0 or no selection returns 0.
    if (m_row <= 0) return 0;
    Select(m_row - 1);
    return 1;
}

int CLibraryBoxLogic::Reselect() {
    int row = -1;
    for (size_t i = 0; i < m_clips.size(); ++i) {
        // The last row with the slot wins; when the slot is gone, the row stays as it was, yet the
        // owner is still notified and 1 is returned.
        if (m_clips[i].slot == m_selectedSlot) row = static_cast<int>(i);
    }
    if (row >= 0) Select(row);
    m_view.NotifyOwner();
    return 1;
}

std::string CLibraryBoxLogic::GetSelectedClipPath() const {
    if (m_row < 0) return std::string();
    const std::string name = m_folder->FindSlotFile(m_clips[static_cast<size_t>(m_row)].slot);
    // An empty path is returned when the slot has no file.
    return name.empty() ? std::string() : m_folder->PathOf(name);
}

void CLibraryBoxLogic::RemoveSelected() {
    if (m_row < 0) return;
    // The list is rebuilt only after a successful removal; the removed slot is then not found, so
    // Relist falls back to the first entry.
    if (!m_folder->RemoveSlot(m_clips[static_cast<size_t>(m_row)].slot)) return;
    Relist();
}

void CLibraryBoxLogic::SetDragEnabled(bool enabled) {
    m_dragEnabled = enabled;
    // The label exists only in kDragging; any disable resets the state, so the next drag starts
    // from none.
    if (!enabled && m_dragState == kDragging) m_view.HideDragLabel();
    if (!enabled) m_dragState = kDragNone;
}

void CLibraryBoxLogic::OnDragMove(int row) {
    if (!m_dragEnabled) return;
    const bool overEntry = row >= 0 && row < static_cast<int>(m_clips.size());
    switch (m_dragState) {
        case kDragNone:
            if (!overEntry) return;
            // The source is kept by slot, not by row, since a row refers only to the current list.
            m_dragSourceSlot = m_clips[static_cast<size_t>(row)].slot;
            m_dragState = kDragArmed;
            return;
        // The label appears on the second move, so a press without movement stays a plain click.
        case kDragArmed: {
            std::string title;
            for (const LibraryClip& c : m_clips) {
                // The title is looked up by slot; the last match wins, and an unknown slot gives
                // an empty title.
                if (c.slot == m_dragSourceSlot) title = c.title;
            }
            // Three leading spaces go before the title in the label.
            m_view.ShowDragLabel("   " + title);
            m_dragState = kDragging;
            return;
        }
        default:
            // While dragging, the label moves only over entries.
            if (overEntry) m_view.MoveDragLabel();
            return;
    }
}

void CLibraryBoxLogic::OnDragRelease(int row) {
    if (m_dragState != kDragging) {
        m_dragState = kDragNone;  // a plain click
        return;
    }
    m_view.HideDragLabel();
    m_dragState = kDragNone;
    // A drop outside the list cancels the move.
    if (row == kOutside) return;
    int target;
    if (row >= 0 && row < static_cast<int>(m_clips.size())) {
        target = m_clips[static_cast<size_t>(row)].slot;
    } else {
        // A drop below the last entry (-1) targets the folder's last slot of its run.
        target = m_folder->GetLastSlotOfRun();
    }
    // A slot below 1, or a drop on the source itself, moves nothing.
    if (target < 1 || target == m_dragSourceSlot) return;
    if (!m_folder->MoveSlot(m_dragSourceSlot, target)) return;
    // The selection follows the moved clip to its new slot, and Relist shows it there.
    m_selectedSlot = target;
    Relist();
}

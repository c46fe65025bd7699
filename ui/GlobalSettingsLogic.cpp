/*
 * Holds the global settings as plain values between Load and Store, and serves as the target of
 * two kinds of callbacks: the translator fills and reads the language list through the combo-box
 * overrides, and the phonebook fills the destination names through AddString. Load must run before
 * the lists or the language index are read, and each Load rebuilds the languages and names.
 */
#include "ui/GlobalSettingsLogic.h"

#include <algorithm>

#include "common/Phonebook.h"
#include "common/Settings.h"
#include "ui/pages/PageTraits.h"

// Kind 0 is no page's: its row is Network / IP's.
CGlobalSettingsLogic::CGlobalSettingsLogic() : m_kind(PageTraitsOf(0).kind) {
    m_translator.SetSection(6);
    // Attaching this object makes the translator's list calls land in the overrides below.
    m_translator.AttachWindow(this);
}

void CGlobalSettingsLogic::Load(const CSettings& settings, CPhonebook* phonebook) {
    m_phonebook = phonebook;
    SetIdString(settings.GetMainIDString());
    // Clearing first keeps a repeated Load from duplicating languages; the index stays -1 unless
    // the translator selects one.
    m_languages.clear();
    m_language = -1;
    m_translator.FillLanguageList(kLanguageList);
    SetLaw(settings.GetISDNG711Type());
    // Only the exact value 1 counts as a fast processor, while any nonzero auto-dial value counts
    // as on.
    m_fastCpu = settings.GetMainFastCPU() == 1;
    m_location = settings.GetLibraryLocation();
    m_autoDial = settings.GetMainAutoDial() != 0;
    const int kind = settings.GetMainAutoDialType();
    // The stored kind passes through PageTraitsOf, so m_kind holds the traits' kind rather than
    // the raw stored number.
    m_kind = PageTraitsOf(kind).kind;
    m_name = settings.GetMainAutoDialName();
    FillNames();
}

void CGlobalSettingsLogic::Store(const CSettings& settings) {
    settings.SetMainIDString(m_id.c_str());
    settings.SetISDNG711Type(m_law);
    // The translator saves the choice it reads through GetComboSelection; with no language
    // selected, it gets false.
    m_translator.SaveLanguageChoice(kLanguageList);
    settings.SetMainFastCPU(m_fastCpu ? 1 : 0);
    settings.SetLibraryLocation(m_location.c_str());
    settings.SetMainAutoDial(m_autoDial ? 1 : 0);
    settings.SetMainAutoDialType(m_kind);
    settings.SetMainAutoDialName(m_name.c_str());
}

int CGlobalSettingsLogic::KindEntry() const {
    const std::array<int, kPageCount> kinds = PageKinds();
    for (size_t entry = 0; entry < kinds.size(); ++entry)
        if (kinds[entry] == m_kind) return static_cast<int>(entry);
    // An unknown kind falls back to entry 1.
    return 1;
}

void CGlobalSettingsLogic::SelectKindEntry(int entry) {
    // An entry outside the page list is ignored, leaving the kind and names as they were.
    if (entry < 0 || static_cast<size_t>(entry) >= kPageCount) return;
    m_kind = PageKinds()[static_cast<size_t>(entry)];
    FillNames();
}

void CGlobalSettingsLogic::SelectName(int index) {
    // Any out-of-range index, including -1, clears the name.
    m_name = index >= 0 && index < static_cast<int>(m_names.size()) ? m_names[static_cast<size_t>(index)] : "";
}

int CGlobalSettingsLogic::NameIndex() const {
    auto it = std::find(m_names.begin(), m_names.end(), m_name);
    return it == m_names.end() ? -1 : static_cast<int>(it - m_names.begin());
}

void CGlobalSettingsLogic::SelectLanguage(int index) {
    m_language = index >= 0 && index < static_cast<int>(m_languages.size()) ? index : -1;
}

void CGlobalSettingsLogic::FillNames() {
    m_names.clear();
    // Without a phonebook the list stays empty, so the name is cleared.
    if (m_phonebook) m_phonebook->FillComboBox(this, m_kind);
    if (NameIndex() < 0) m_name.clear();
}

std::string CGlobalSettingsLogic::FolderOf(const std::string& path) {
    // Only '/' counts as a separator: "/a/b/c.wav" gives "/a/b", and "c.wav" gives an empty
    // string.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int CGlobalSettingsLogic::AddComboString(int controlId, const char* text) {
    // Only the language list is kept here; calls for any other control id return -1.
    if (controlId != kLanguageList) return -1;
    m_languages.emplace_back(text);
    return static_cast<int>(m_languages.size()) - 1;
}

int CGlobalSettingsLogic::SelectComboString(int controlId, const char* text) {
    if (controlId != kLanguageList) return -1;
    auto it = std::find(m_languages.begin(), m_languages.end(), text);
    // Text not in the list leaves no language selected.
    m_language = it == m_languages.end() ? -1 : static_cast<int>(it - m_languages.begin());
    return m_language;
}

bool CGlobalSettingsLogic::GetComboSelection(int controlId, std::string& text) {
    if (controlId != kLanguageList || m_language < 0) return false;
    text = m_languages[static_cast<size_t>(m_language)];
    return true;
}

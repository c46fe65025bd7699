/*
 * Loads one language file into memory and answers text lookups by section and line, with the
 * caller's English default as the fallback. Every translator shares the same language, because the
 * text buffer, the section table and the language name all live in the shared state. Loading reads
 * or copies the bytes and deciphers them when they do not look like plain text. It then converts
 * them to UTF-8 when needed and splits them in place into NUL-ended lines, indexed by one line
 * table per section. Each translator counts itself in a shared reference count, and the last one
 * to go frees the tables. Dialog items, menu texts and message boxes all go through the same
 * bounds-checked lookup.
 */
#include "common/Translator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/AnsiText.h"
#include "common/FormatArguments.h"
#include "common/Rijndael.h"
#include "common/Sha256.h"
#include "common/SharedState.h"
#include "platform/MessageBoxCodes.h"

namespace {

// The key of enciphered language files is the digest of this identifier; it
// is rebuilt each time and never stored.
constexpr char kKeyIdentifier[] = "VelmoraTrns";
// The digest covers these 11 characters without the terminating NUL (see DerivedKey), so a change
// to the identifier's length must change this check too.
static_assert(sizeof(kKeyIdentifier) == 12, "the identifier has 11 characters");
// The bytes after the last whole cipher block are XORed with this.
constexpr uint8_t kTailMask = 0xA5;

// Captions used when the error section has no caption line of its own.
constexpr char kErrorCaption[] = "Error...";
constexpr char kConfirmCaption[] = "Confirm?";

// A section's line table: word 0 the count, then one pointer per text.
using LineTable = uintptr_t;

// A null table counts as holding no lines.
int LineCount(const LineTable* table) { return table ? static_cast<int>(table[0]) : 0; }
// Unchecked: Lookup tests the line against LineCount first.
const char* LineAt(const LineTable* table, int line) {
    return reinterpret_cast<const char*>(table[1 + line]);
}

// The section table is kept untyped in the shared state; null when no language is loaded or no
// shared state exists.
LineTable** Sections() {
    return g_sharedState ? static_cast<LineTable**>(g_sharedState->sectionTable) : nullptr;
}

// Frees the raw language text; the line tables point into it, so where tables exist they are freed
// alongside it.
void FreeText() {
    if (!g_sharedState) return;
    delete[] static_cast<uint8_t*>(g_sharedState->languageText);
    g_sharedState->languageText = nullptr;
}

// Frees each section's line table, then the array, and resets the count so Lookup sees no
// sections; null entries of a partly built array are harmless, as delete[] on null does nothing.
void FreeSectionTable() {
    if (!g_sharedState) return;
    LineTable** sections = Sections();
    if (sections) {
        for (int s = 0; s < g_sharedState->sectionCount; ++s) delete[] sections[s];
        delete[] sections;
    }
    g_sharedState->sectionTable = nullptr;
    g_sharedState->sectionCount = 0;
}

// Cuts the text (size bytes plus our terminating NUL) into sections and
// lines and publishes the tables. False when memory runs out.
bool Split(uint8_t* text, size_t size) {
    // Line starts: the first byte and every byte after a CR or LF that is not
    // itself one (empty lines do not count).
    std::vector<size_t> starts;
    // Newline bytes become NULs in place, which ends each line; a line starts at a non-newline
    // byte that begins the text or follows a newline, so "[A]\r\nx\r\n\r\n;c\r\ny" gives starts 0,
    // 5, 10 and 14.
    bool lineStart = true;
    for (size_t p = 0; p < size; ++p) {
        const bool newline = text[p] == '\r' || text[p] == '\n';
        if (newline) {
            text[p] = 0;
        } else if (lineStart) {
            starts.push_back(p);
        }
        lineStart = newline;
    }
    // The spare byte every caller allocates ends the last line even when the text does not end in
    // a newline.
    text[size] = 0;

    // Header lines are those starting with '['; headers holds indices into starts, not byte
    // offsets. Lines before the first header belong to no section and are dropped.
    std::vector<size_t> headers;
    for (size_t i = 0; i < starts.size(); ++i) {
        if (text[starts[i]] == '[') headers.push_back(i);
    }
    const int count = static_cast<int>(headers.size());
    // Value-initialised to nulls and published before it is filled, so that after a later
    // allocation failure FreeSectionTable can free the tables built so far; one slot is allocated
    // even when there are no headers.
    LineTable** sections = new (std::nothrow) LineTable*[count ? count : 1]();
    if (!sections) return false;
    g_sharedState->sectionTable = sections;
    g_sharedState->sectionCount = count;
    for (int s = 0; s < count; ++s) {
        const size_t end = s + 1 < count ? headers[s + 1] : starts.size();
        std::vector<const char*> lines;
        for (size_t i = headers[s] + 1; i < end; ++i) {
            const char* line = reinterpret_cast<const char*>(text + starts[i]);
            if (line[0] != ';') lines.push_back(line);
        }
        // The table holds pointers into the text buffer, so it stays valid only while languageText
        // does.
        LineTable* table = new (std::nothrow) LineTable[lines.size() + 1];
        if (!table) return false;
        table[0] = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) table[1 + i] = reinterpret_cast<uintptr_t>(lines[i]);
        sections[s] = table;
    }
    return true;
}

// Reads the whole file into a fresh buffer with one spare byte for the NUL
// that ends the last line. Null on any failure.
uint8_t* ReadFile(const char* fileName, size_t& size) {
    // Binary mode, so CR and LF bytes reach Split unchanged.
    std::FILE* f = std::fopen(fileName, "rb");
    if (!f) return nullptr;
    uint8_t* text = nullptr;
    long length = -1;
    // The length comes from seeking to the end. An ftell error of -1 or a length over
    // kMaxFileBytes reads nothing, and a short read frees the buffer; the file is closed on every
    // path.
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length >= 0 && static_cast<unsigned long>(length) <= CTranslator::kMaxFileBytes &&
        std::fseek(f, 0, SEEK_SET) == 0) {
        size = static_cast<size_t>(length);
        text = new (std::nothrow) uint8_t[size + 1];
        if (text && std::fread(text, 1, size, f) != size) {
            delete[] text;
            text = nullptr;
        }
    }
    std::fclose(f);
    return text;
}

}  // namespace

// Each translator counts itself in the shared state, so the tables outlive any single dialog.
CTranslator::CTranslator() {
    if (g_sharedState) ++g_sharedState->translatorReferences;
}

CTranslator::~CTranslator() {
    if (!g_sharedState) return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last translator; a
    // count already at zero or below also frees, and is reset to zero rather than going negative.
    if (g_sharedState->translatorReferences.fetch_sub(1) <= 1) {
        g_sharedState->translatorReferences.store(0);
        FreeTables();
    }
}

void CTranslator::FreeTables() {
    // Line tables go first because they point into the text.
    FreeSectionTable();
    FreeText();
    // Forget the name too: a later load of the same file must read it again.
    g_sharedState->languageName[0] = 0;
}

// The key is the SHA-256 digest of the identifier's 11 characters without their NUL, which gives
// exactly the 32 key bytes.
void CTranslator::DerivedKey(uint8_t key[32]) {
    Sha256(reinterpret_cast<const uint8_t*>(kKeyIdentifier), sizeof(kKeyIdentifier) - 1, key,
           Sha256Length::LittleEndian);
}

// Deciphers in place: whole 16-byte blocks go through Rijndael in ECB mode, then the tail bytes
// are XORed with kTailMask. For 37 bytes, bytes 0 to 31 are blocks and bytes 32 to 36 are masked.
// The key is wiped from the stack before returning.
void CTranslator::Decipher(uint8_t* text, size_t size) {
    uint8_t key[32];
    DerivedKey(key);
    CRijndael aes(key);
    aes.DecryptEcb(text, size);
    for (size_t p = size - size % 16; p < size; ++p) text[p] ^= kTailMask;
    std::memset(key, 0, sizeof key);
}

// Mirror of Decipher, for writing files; XOR undoes itself, so the same tail mask serves both
// ways.
void CTranslator::Encipher(uint8_t* text, size_t size) {
    uint8_t key[32];
    DerivedKey(key);
    CRijndael aes(key);
    aes.EncryptEcb(text, size);
    for (size_t p = size - size % 16; p < size; ++p) text[p] ^= kTailMask;
    std::memset(key, 0, sizeof key);
}

// Text counts as plain when more than 15 lines that follow a CR LF or LF CR pair start with '[',
// that is, at least 16 such section headers; a header on the very first line is not counted. The p
// + 5 bound keeps the reads at p to p + 2 inside the buffer. A file that fails the check is taken
// to be enciphered.
bool CTranslator::IsPlainText(const uint8_t* text, size_t size) {
    if (size < 5) return false;
    int headers = 0;
    for (size_t p = 0; p + 5 <= size; ++p) {
        const bool crlf = text[p] == '\r' && text[p + 1] == '\n';
        const bool lfcr = text[p] == '\n' && text[p + 1] == '\r';
        if ((crlf || lfcr) && text[p + 2] == '[') ++headers;
    }
    return headers > 15;
}

// Returns 0 without shared state, 1 when nothing needs loading, 0 on a read or format failure, and
// 1 on success.
int CTranslator::LoadLanguageFile(int miniIsdn, const char* fileName) {
    if (!g_sharedState) return 0;
    if (miniIsdn) return 1;
    if (!fileName || !fileName[0]) return 1;
    // The same name, or any loaded tables, ends the call here: a different language loads only
    // after the last translator has freed the tables.
    if (std::strcmp(fileName, g_sharedState->languageName) == 0 || g_sharedState->sectionTable) return 1;

    // Drops a text buffer left without tables before Adopt takes over the field.
    FreeText();
    size_t size = 0;
    uint8_t* text = ReadFile(fileName, size);
    if (!text) return 0;
    return Adopt(text, size, fileName);
}

// Copies the bytes into a buffer with the spare byte Split needs for its NUL, so the caller keeps
// its data; refused while tables are loaded.
int CTranslator::LoadLanguageBuffer(const uint8_t* data, size_t size, const char* name) {
    if (!g_sharedState || g_sharedState->sectionTable || size > kMaxFileBytes) return 0;
    FreeText();
    uint8_t* text = new (std::nothrow) uint8_t[size + 1];
    if (!text) return 0;
    if (size) std::memcpy(text, data, size);
    return Adopt(text, size, name ? name : "");
}

// Takes ownership of text. Every failure path frees the buffer through the shared state, since
// languageText points at it from the first line on.
int CTranslator::Adopt(uint8_t* text, size_t size, const char* name) {
    g_sharedState->languageText = text;
    // Text that fails the plain-text check is taken as enciphered and deciphered in place; failing
    // the check again means the file is rejected.
    if (!IsPlainText(text, size)) {
        Decipher(text, size);
        if (!IsPlainText(text, size)) {
            FreeText();
            return 0;
        }
    }
    if (!IsValidUtf8(text, size)) {
        // Written in the Windows ANSI code page: the toolkit takes UTF-8.
        const std::string utf8 = AnsiToUtf8(text, size);
        // The old buffer is freed before the allocation result is checked, so it is released
        // whatever that result is; the converted copy gets its own spare byte for Split.
        uint8_t* converted = new (std::nothrow) uint8_t[utf8.size() + 1];
        FreeText();
        if (!converted) return 0;
        std::memcpy(converted, utf8.data(), utf8.size());
        text = converted;
        size = utf8.size();
        g_sharedState->languageText = text;
    }
    // Split may fail after publishing part of the section table, so both the tables and the text
    // are freed.
    if (!Split(text, size)) {
        FreeSectionTable();
        FreeText();
        return 0;
    }
    // The name is recorded only on success, cut to the field's size; LoadLanguageFile compares
    // against it to skip a repeat load.
    std::snprintf(g_sharedState->languageName, sizeof g_sharedState->languageName, "%s", name);
    return 1;
}

// 1 while no tables are loaded, when every lookup returns its default.
int CTranslator::IsDefaultLanguage() const { return Sections() ? 0 : 1; }

// Null when there are no tables, for a negative or too large section, or for a line past the
// section's count; section numbers index the headers in file order from 0.
const char* CTranslator::Lookup(int section, int line) const {
    LineTable** sections = Sections();
    if (!sections || section < 0 || section >= g_sharedState->sectionCount || line < 0) return nullptr;
    const LineTable* table = sections[section];
    if (line >= LineCount(table)) return nullptr;
    return LineAt(table, line);
}

const char* CTranslator::GetText(int id, const char* defaultText) const {
    int section = static_cast<int>(static_cast<uint32_t>(id) >> 16);
    if (section == 0 && m_section > 0) section = m_section;
    const char* text = Lookup(section, id & 0xFFFF);
    return text ? text : defaultText;
}

const char* CTranslator::GetSectionText(int section, int line, const char* defaultText) const {
    // Section 0 stands for the own section once SetSection has given a positive one; with none
    // set, section 0 itself is read.
    if (section == 0 && m_section > 0) section = m_section;
    const char* text = Lookup(section, line);
    return text ? text : defaultText;
}

const char* CTranslator::GetSectionFormat(int section, int line, const char* defaultFormat) const {
    const char* text = GetSectionText(section, line, defaultFormat);
    return text && TakesSameArguments(text, defaultFormat) ? text : defaultFormat;
}

std::string CTranslator::FormatSectionText(int section, int line, const char* defaultFormat, ...) const {
    const char* format = GetSectionFormat(section, line, defaultFormat);
    if (!format) return std::string();
    va_list args;
    va_start(args, defaultFormat);
    va_list again;
    va_copy(again, args);
    // A va_list can be walked only once, so a copy is taken before the first vsnprintf measures
    // the length with no buffer. The second pass writes into the string, whose extra byte holds
    // the NUL; a zero or negative length gives an empty string.
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (size > 0) {
        text.resize(static_cast<size_t>(size));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

// Unlike GetSectionText, section 0 is never replaced by the own section.
const char* CTranslator::TextOf(int section, int line, const char* defaultText) const {
    const char* text = Lookup(section, line);
    return text ? text : defaultText;
}

void CTranslator::CopyText(char* buffer, size_t bufferSize, int line, const char* defaultText) const {
    if (!buffer || bufferSize == 0) return;
    // Uses the own section, 0 when none is set; a null text leaves an empty string in the buffer.
    const char* text = GetSectionText(OwnSection(), line, defaultText);
    std::snprintf(buffer, bufferSize, "%s", text ? text : "");
}

int CTranslator::SetItemText(int controlId, int line, const char* defaultText) {
    const char* text = GetSectionText(OwnSection(), line, defaultText);
    // 0 without text or window; otherwise whether the window set the text.
    if (!text || !m_window) return 0;
    return m_window->SetItemText(controlId, text) ? 1 : 0;
}

int CTranslator::AddComboString(int controlId, int line, const char* defaultText, intptr_t itemData) {
    const char* text = GetSectionText(OwnSection(), line, defaultText);
    if (!text || !m_window) return 0;
    const int index = m_window->AddComboString(controlId, text);
    if (index < 0) return 0;
    // An itemData of -1 means no item data; a negative index from the window counts as failure.
    if (itemData != -1) m_window->SetComboItemData(controlId, index, itemData);
    return 1;
}

int CTranslator::TranslateMenuItem(int line, CTranslatorMenu* menu, UINT item, UINT flags,
                                   const char* defaultText) {
    if (!menu) return 0;
    const char* chosen = defaultText;
    // Menu texts come from section 1, read only when the file has at least two sections; otherwise
    // the default stays.
    if (g_sharedState && g_sharedState->sectionCount >= 2) {
        if (const char* text = Lookup(kMenuSection, line)) chosen = text;
    }
    // A null or empty text leaves the menu item unchanged and returns 0.
    if (!chosen || !chosen[0]) return 0;
    std::string text = chosen;
    std::string current;
    if (menu->GetMenuString(item, flags, current)) {
        // The part from the last tab of the current text is kept, so "Open\tCtrl+O" translated as
        // "Offnen" becomes "Offnen\tCtrl+O".
        const size_t tab = current.rfind('\t');
        if (tab != std::string::npos) text += current.substr(tab);  // keeps the accelerator hint
    }
    menu->ModifyMenu(item, flags, text.c_str());
    return 1;
}

int CTranslator::ShowError(int line, const char* defaultText) {
    if (!m_window) return 0;
    const char* text = Lookup(kErrorSection, line);
    const char* caption = Lookup(kErrorSection, kErrorCaptionLine);
    return m_window->MessageBox(text ? text : (defaultText ? defaultText : ""), caption ? caption : kErrorCaption,
                                MB_ICONERROR | MB_SETFOREGROUND);
}

// 1 only when the user answers Yes; with no window the answer counts as No.
int CTranslator::ConfirmText(const char* text) {
    if (!m_window) return 0;
    const char* caption = Lookup(kErrorSection, kConfirmCaptionLine);
    return m_window->MessageBox(text ? text : "", caption ? caption : kConfirmCaption,
                                MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES
               ? 1
               : 0;
}

int CTranslator::Confirm(int line, const char* defaultText) {
    return ConfirmText(GetSectionText(OwnSection(), line, defaultText));
}

int CTranslator::ConfirmSectionText(int section, int line, const char* defaultText) {
    return ConfirmText(GetSectionText(section, line, defaultText));
}

// Needs some '.' and the ".Language" suffix. The name is what lies between the first '.' and the
// suffix, so "Trans.Deutsch.Language" gives "Deutsch" and "a.b.c.Language" gives "b.c".
std::string CTranslator::LanguageNameOf(const std::string& fileName) {
    static const std::string kSuffix = ".Language";
    const size_t dot = fileName.find('.');
    if (dot == std::string::npos || fileName.size() < kSuffix.size() ||
        fileName.compare(fileName.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return std::string();
    }
    const size_t end = fileName.size() - kSuffix.size();
    // When the first '.' is the suffix's own dot, as in "Trans.Language", end equals dot and the
    // name is empty.
    return end > dot ? fileName.substr(dot + 1, end - dot - 1) : std::string();
}

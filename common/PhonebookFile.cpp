/*
 * Holds a whole phonebook file in memory. Opening for reading loads the file through the platform
 * store and passes the bytes to OpenMemory, after which ReadEntry walks the records from m_pos.
 * Opening for writing builds a header in m_data, WriteEntry and WriteRaw append to it, and only
 * Close puts it on disk by creating or replacing the file. m_mode decides which calls act, and
 * m_failedAt marks where reading stopped so UnreadTail can return the rest.
 */
#include "common/PhonebookFile.h"

#include <cstring>

#include "common/ByteOrder.h"
#include "platform/AtomicFile.h"

namespace {
// A stored length at or below this still takes 484 bytes, and the last 4 of the 488 that
// LoadPhonebookEntry reads then come from the zeroed work buffer.
constexpr size_t kMinRecordBytes = 484;
constexpr int32_t kMaxRecordBytes = 1024;
constexpr uint8_t kMagic[4] = {'Q', 'i', 'v', 0};
}  // namespace

// Needs 8 bytes, the 4-byte marker, and a version whose low 16 bits are 0 or 1; kPhonebookVersion
// 0x00010001 has low half 1 and passes.
bool IsValidPhonebookHeader(const uint8_t* header, size_t size) {
    if (size < kPhonebookHeaderBytes) return false;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return false;
    return (GetLe32(header + 4) & 0xFFFF) <= 1;  // the high half is not interpreted
}

// Returns 1 or 0; an unknown mode returns 0 with the problem still kNone.
int CPhonebookFile::Open(const char* name, int mode, bool skipHeader) {
    m_name = name ? name : "";
    m_openProblem = PhonebookOpenProblem::kNone;
    if (mode == FILEMODE_READ) {
        std::string bytes;
        switch (platform::ReadStoreFile(m_name, bytes, kMaxPhonebookFileBytes)) {
        case platform::StoreRead::kRead: break;
        case platform::StoreRead::kCannotOpen: m_openProblem = PhonebookOpenProblem::kCannotOpen; return 0;
        case platform::StoreRead::kNotRegular: m_openProblem = PhonebookOpenProblem::kNotRegular; return 0;
        case platform::StoreRead::kTooLarge: m_openProblem = PhonebookOpenProblem::kTooLarge; return 0;
        }
        if (OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), skipHeader)) return 1;
        m_openProblem = PhonebookOpenProblem::kNotAPhonebook;
        return 0;
    }
    if (mode == FILEMODE_REWRITE || mode == FILEMODE_CREATE_NEW) {
        m_mode = mode;
        m_data.assign(kPhonebookHeaderBytes, 0);
        std::memcpy(m_data.data(), kMagic, sizeof kMagic);
        PutLe32(m_data.data() + 4, kPhonebookVersion);
        m_records = 0;
        return 1;
    }
    return 0;
}

// m_mode is cleared first, so a rejected header leaves the object neither reading nor writing;
// with skipHeader, records start at offset 0 and no header is checked.
int CPhonebookFile::OpenMemory(const uint8_t* data, size_t size, bool skipHeader) {
    m_mode = 0;
    if (!skipHeader && !IsValidPhonebookHeader(data, size)) return 0;
    m_data.assign(data, data + size);
    m_pos = skipHeader ? 0 : kPhonebookHeaderBytes;
    m_failedAt = SIZE_MAX;
    m_records = 0;
    m_mode = FILEMODE_READ;
    return 1;
}

// On failure m_pos stays at the record's start, so every later call fails at the same place.
int CPhonebookFile::ReadEntry(PhonebookEntry* out) {
    *out = PhonebookEntry{};  // 488 zero bytes
    if (m_mode != FILEMODE_READ) return 0;
    uint8_t work[kMaxRecordBytes] = {};
    const size_t start = m_pos;
    auto fail = [&] {
        m_failedAt = start;
        return 0;
    };
    // Failing exactly at the end sets m_failedAt to the size, which StoppedBeforeEnd counts as a
    // clean end.
    if (m_data.size() - m_pos < kMinRecordBytes) return fail();
    std::memcpy(work, m_data.data() + m_pos, kMinRecordBytes);
    size_t recordBytes = kMinRecordBytes;
    // The length is read signed at byte 60, so zero or a negative value also means 484 bytes; 488
    // reads 488 bytes, and 2000 fails.
    const int32_t length = GetLe32s(work + 60);
    if (length > static_cast<int32_t>(kMinRecordBytes)) {
        if (length > kMaxRecordBytes) return fail();
        recordBytes = static_cast<size_t>(length);
        if (m_data.size() - m_pos < recordBytes) return fail();
        std::memcpy(work + kMinRecordBytes, m_data.data() + m_pos + kMinRecordBytes, recordBytes - kMinRecordBytes);
    }
    // The first field must equal the count read so far, so the records must be numbered 0, 1, 2
    // and so on, in order.
    if (GetLe32s(work) != m_records) return fail();
    *out = LoadPhonebookEntry(work);
    m_pos += recordBytes;
    ++m_records;
    return 1;
}

// Example: with one good record, a 1000-byte file whose second record fails at offset 496 returns
// its last 504 bytes.
std::vector<uint8_t> CPhonebookFile::UnreadTail() const {
    if (!StoppedBeforeEnd()) return {};
    return std::vector<uint8_t>(m_data.begin() + static_cast<std::ptrdiff_t>(m_failedAt), m_data.end());
}

// Setting index and length here lets each record pass ReadEntry's checks when it is read back in
// order.
int CPhonebookFile::WriteEntry(PhonebookEntry* entry) {
    if (!IsWriting()) return 0;
    entry->length = static_cast<int32_t>(kPhonebookEntryBytes);
    entry->index = m_records;
    const size_t at = m_data.size();
    m_data.resize(at + kPhonebookEntryBytes);
    StorePhonebookEntry(*entry, m_data.data() + at);
    ++m_records;
    return 1;
}

void CPhonebookFile::WriteRaw(const std::vector<uint8_t>& bytes) {
    if (IsWriting()) m_data.insert(m_data.end(), bytes.begin(), bytes.end());
}

int CPhonebookFile::Close() {
    int result = 1;
    if (IsWriting()) {
        const std::string bytes(m_data.begin(), m_data.end());
        const bool written = m_mode == FILEMODE_CREATE_NEW ? platform::CreateWholeFile(m_name, bytes)
                                                           : platform::ReplaceWholeFile(m_name, bytes);
        result = written ? 1 : 0;
    }
    m_mode = 0;
    m_data.clear();
    m_pos = 0;
    return result;
}

#pragma once
// The phonebook file: an 8-byte header ("Qiv", 0, version 0x00010001) and
// PhonebookEntry records. Reading takes the whole file into memory and walks
// it; writing collects the records and replaces the file in one step on
// Close, so a crash mid-save leaves the old file or the new one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/PhonebookOpenProblem.h"
#include "common/Records.h"

constexpr int FILEMODE_READ = 10;
constexpr int FILEMODE_REWRITE = 20;
constexpr int FILEMODE_CREATE_NEW = 30;  // written like REWRITE, but never over a file that stands
constexpr uint32_t kPhonebookVersion = 0x00010001;
constexpr size_t kPhonebookHeaderBytes = 8;

// Far above any real phonebook (some 34,000 entries): a larger file is refused unread.
constexpr size_t kMaxPhonebookFileBytes = 16u << 20;

class CPhonebookFile {
public:
    int Open(const char* name, int mode, bool skipHeader = false);
    // Reading from bytes already in memory (the file's contents).
    int OpenMemory(const uint8_t* data, size_t size, bool skipHeader = false);
    int ReadEntry(PhonebookEntry* out);
    int WriteEntry(PhonebookEntry* entry);  // sets the entry's index and length
    // Appended behind the records on the next Close (a damaged tail kept as it was).
    void WriteRaw(const std::vector<uint8_t>& bytes);
    int Close();  // writing: 1 when the new file is in place (CREATE_NEW: 0 when the name was taken)

    // Reading: true when the last failed ReadEntry stopped short of the end.
    bool StoppedBeforeEnd() const { return m_failedAt < m_data.size(); }
    // Reading: the bytes from the record that failed to the end of the file.
    std::vector<uint8_t> UnreadTail() const;
    int GetRecordCount() const { return m_records; }
    // After a failed Open for reading: why.
    PhonebookOpenProblem GetOpenProblem() const { return m_openProblem; }

private:
    bool IsWriting() const { return m_mode == FILEMODE_REWRITE || m_mode == FILEMODE_CREATE_NEW; }

    int m_mode = 0;
    std::string m_name;
    std::vector<uint8_t> m_data;
    size_t m_pos = 0;
    size_t m_failedAt = SIZE_MAX;
    int m_records = 0;
    PhonebookOpenProblem m_openProblem = PhonebookOpenProblem::kNone;
};

bool IsValidPhonebookHeader(const uint8_t* header, size_t size);

#pragma once
// The operator's destinations: a list of entries and the file they live in.
// Owned by the main window; GUI thread only. Saving replaces the file whole;
// a file whose load failed is copied aside and not overwritten until the
// operator edits; a file that is no regular file or far too large for a
// phonebook is refused unread and never saved over; leftovers of saves cut short are removed on loading; and a
// damaged tail that could not be read is kept behind the saved records.
#include <cstdint>
#include <string>
#include <vector>

#include "common/PhonebookList.h"
#include "common/PhonebookOpenProblem.h"
#include "common/PhonebookView.h"

class CPhonebook {
public:
    // A file that is there but cannot be read is copied to its name plus this
    // before the store goes on without it.
    static constexpr const char* kDamagedSuffix = ".damaged";

    ~CPhonebook();

    int Init(const char* fileName);
    void SetFileName(const char* fileName);
    int Load(bool clearFirst);
    int Save();
    // When Save fails: writes the entries to a new file named after
    // `preferred` ("Name.Pb", then "Name (2).Pb", "Name (3).Pb", ...), never
    // over a file that exists, and makes it the store's file. Its name, or
    // empty when no new file could be written.
    std::string SaveToNewFile(const char* preferred);
    const std::string& GetFileName() const { return m_fileName; }
    static int IsPhonebookFile(const char* fileName);

    int AddEntry(const PhonebookEntry& entry);
    PhonebookEntry* FindEntry(const char* name, int kindMask) { return m_list.Find(name, kindMask); }
    int GetCount() const { return m_list.GetCount(); }
    int IsNameUsed(const PhonebookEntry& entry) const { return m_list.IsNameUsedElsewhere(entry); }

    int FillListCtrl(IPhonebookListView* list, int kindMask);
    int FillComboBox(IPhonebookComboBox* combo, int kindMask);
    PhonebookEntry* GetSelectedEntry(IPhonebookListView* list, int kindMask);
    int DeleteSelectedEntry(IPhonebookListView* list, int kindMask);
    int CopySelectedEntry(IPhonebookListView* list, int kindMask);

    // A dialog that changed an entry in place says so, so the next save writes it.
    void MarkModified() { m_modified = true; }
    // Entries changed since the file was last read or written: what a failed
    // save would lose.
    bool IsModified() const { return m_modified; }
    // Why the last Load failed, for the operator: empty when it did not fail
    // or the file simply could not be read.
    std::string GetLoadProblemText() const;
    CPhonebookList& GetList() { return m_list; }

private:
    int Write(const std::string& fileName, int mode);

    std::string m_fileName;
    CPhonebookList m_list;
    std::vector<uint8_t> m_unreadTail;
    PhonebookOpenProblem m_loadProblem = PhonebookOpenProblem::kNone;
    bool m_loadFailed = false;
    // A pipe or a huge file in the book's place is never read, copied or saved over.
    bool m_refusedFile = false;
    bool m_modified = false;
};

// Directions choose the list image: both ways 0, send only 1, receive only 2.
int PhonebookImageOfDirection(int direction);

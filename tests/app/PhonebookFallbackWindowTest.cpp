// The operator's chosen phonebook is read-only and "My Phonebook.Pb" holds
// another book: closing the window keeps both files as they were, writes the
// entries to a new file, points PhoneFile at it and says where they went.
#include <gtest/gtest.h>

#include <unistd.h>

#include <wx/dialog.h>
#include <wx/stattext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "MainWindowInChild.h"
#include "XDisplay.h"
#include "common/Phonebook.h"
#include "common/Settings.h"
#include "ui/MainDlg.h"

namespace fs = std::filesystem;

namespace {

using DialogDriver::WaitUntil;

std::vector<char> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

PhonebookEntry Entry(const char* name) {
    PhonebookEntry e;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.connection.kind = TRANSPORT_TCP;
    std::snprintf(e.connection.address, sizeof e.connection.address, "%s", "192.0.2.7");
    e.connection.port = 5003;
    return e;
}

// A book of the given entries written by the store itself.
void WriteBook(const fs::path& path, const std::vector<const char*>& names) {
    CPhonebook book;
    book.Init(path.c_str());
    for (const char* n : names) book.AddEntry(Entry(n));
    ASSERT_EQ(book.Save(), 1);
    book.SetFileName("");
}

std::vector<std::string> Names(const fs::path& path) {
    CPhonebook book;
    book.Init(path.c_str());
    std::vector<std::string> names;
    if (book.Load(true)) {
        book.GetList().Rewind();
        while (PhonebookEntry* e = book.GetList().Next()) names.push_back(e->name);
    }
    book.SetFileName("");
    std::sort(names.begin(), names.end());
    return names;
}

struct PhonebookFallbackWindowTest : ::testing::Test {
    CXDisplay m_x;
    fs::path m_dir;
    void SetUp() override {
        SKIP_WITHOUT_DISPLAY(m_x);
        m_dir = fs::temp_directory_path() / ("velmora_fallback_" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        if (m_dir.empty()) return;
        fs::permissions(m_dir / "Studio.Pb", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_dir);
    }
};

TEST_F(PhonebookFallbackWindowTest, ReadOnlyBookGoesToANewFileAndEveryBookStaysWhole) {
    ASSERT_NO_FATAL_FAILURE(WriteBook(m_dir / "Studio.Pb", {"Studio A", "Studio B"}));
    fs::permissions(m_dir / "Studio.Pb", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_NO_FATAL_FAILURE(WriteBook(m_dir / "My Phonebook.Pb", {"Other 1", "Other 2", "Other 3", "Other 4"}));
    const std::vector<char> studio = ReadAll(m_dir / "Studio.Pb");
    const std::vector<char> other = ReadAll(m_dir / "My Phonebook.Pb");
    const std::string ini = "[Main]\nNoSplash=1\nFastCPU=1\nXPos=100\nYPos=60\nLibrary=0\nPage=1\nPhoneFile=Studio.Pb\n";
    CMainDlgHooks hooks;
    hooks.makeEngine = [] { return std::unique_ptr<CMainEngine>(new CIdleEngine); };
    hooks.onShown = [](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        EXPECT_NE(dlg.Phonebook().FindEntry("Studio A", TRANSPORT_TCP), nullptr);
        dlg.Phonebook().AddEntry(Entry("Added Today"));
        // The box that says where the entries went closes by itself here.
        setenv("VELMORA_MESSAGEBOX_TIMEOUT_MS", "300", 1);
        frame->Close();
    };
    EXPECT_EQ(RunMainWindowInChild(m_dir, ini, hooks, std::chrono::seconds(120)), 0);
    EXPECT_EQ(ReadAll(m_dir / "Studio.Pb"), studio);
    EXPECT_EQ(ReadAll(m_dir / "My Phonebook.Pb"), other);
    const fs::path fresh = m_dir / "My Phonebook (2).Pb";
    ASSERT_TRUE(fs::exists(fresh));
    EXPECT_EQ(Names(fresh), (std::vector<std::string>{"Added Today", "Studio A", "Studio B"}));
    EXPECT_EQ(CSettings((m_dir / "Velmora.Ini").string()).GetMainPhoneFile(), "My Phonebook (2).Pb");
}

}  // namespace

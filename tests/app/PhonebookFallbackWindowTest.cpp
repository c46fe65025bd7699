// The operator's chosen phonebook is read-only and "My Phonebook.Pb" holds
// another book: closing the window keeps both files as they were, writes the
// entries to a new file, points PhoneFile at it and says where they went.
// A folder that takes no file at all keeps the window and its entries until
// one can be written; a pipe or a huge file named as the phonebook is refused
// at start-up with its reason, without a wait.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>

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

// The texts of the shown boxes other than the main window.
std::string BoxTexts(wxWindow* frame) {
    std::string texts;
    for (wxWindow* w : wxTopLevelWindows) {
        if (w == frame || !w->IsShown()) continue;
        for (wxWindow* child : w->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child)) texts += text->GetLabel().utf8_string() + "\n";
    }
    return texts;
}

// The child's own view of its folder: read-only (even for root) or writable again.
bool MountFolder(const fs::path& dir, bool readOnly) {
    const unsigned long flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
    return mount(nullptr, dir.c_str(), nullptr, flags, nullptr) == 0 && chdir(dir.c_str()) == 0;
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
        std::error_code ec;
        fs::permissions(m_dir / "Studio.Pb", fs::perms::owner_all, fs::perm_options::add, ec);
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

// No file can be written in the folder: closing says so and asks; the
// operator's No keeps the window with every entry; once the folder takes
// files again the next close saves them and the program ends.
TEST_F(PhonebookFallbackWindowTest, AFolderThatTakesNoFileKeepsTheWindowAndItsEntries) {
    ASSERT_NO_FATAL_FAILURE(WriteBook(m_dir / "My Phonebook.Pb", {"Studio A"}));
    const std::vector<char> before = ReadAll(m_dir / "My Phonebook.Pb");
    const std::string ini = "[Main]\nNoSplash=1\nFastCPU=1\nXPos=100\nYPos=60\nLibrary=0\nPage=1\n";
    const fs::path dir = m_dir;
    CMainDlgHooks hooks;
    hooks.makeEngine = [] { return std::unique_ptr<CMainEngine>(new CIdleEngine); };
    hooks.onShown = [dir](CMainDlg& dlg) {
        wxTopLevelWindow* frame = dlg.Window();
        ASSERT_TRUE(WaitShownAndIdle(dlg));
        dlg.Phonebook().AddEntry(Entry("Added Today"));
        ASSERT_TRUE(MountFolder(dir, true));
        ASSERT_FALSE(std::ofstream("probe").is_open()) << "the folder still takes files";
        std::string told;
        wxTimer operatorHand;
        operatorHand.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            const std::string texts = BoxTexts(frame);
            if (texts.find("could not be saved") == std::string::npos) return;
            operatorHand.Stop();
            told = texts;
            for (wxWindow* w : wxTopLevelWindows) {
                if (w == frame || !w->IsShown()) continue;
                DialogDriver::Screenshot(w, "phonebook_unsaved");
                DialogDriver::Click(w->FindWindow(wxID_NO));
            }
        });
        operatorHand.Start(100);
        frame->Close();
        operatorHand.Stop();
        EXPECT_NE(told.find("My Phonebook.Pb"), std::string::npos) << told;
        EXPECT_NE(told.find("Close now and lose the changes?"), std::string::npos) << told;
        EXPECT_TRUE(frame->IsShown()) << "the window stays while its entries are nowhere else";
        EXPECT_NE(dlg.Phonebook().FindEntry("Added Today", TRANSPORT_TCP), nullptr);
        EXPECT_NE(dlg.Phonebook().FindEntry("Studio A", TRANSPORT_TCP), nullptr);
        ASSERT_TRUE(MountFolder(dir, false));
        frame->Close();
    };
    const auto ownMounts = [] { return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0; };
    const auto bindFolder = [dir, ownMounts] {
        return ownMounts() && mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0;
    };
    EXPECT_EQ(WaitForMainWindowChild(StartMainWindowInChild(m_dir, ini, hooks, bindFolder), std::chrono::seconds(120)), 0);
    EXPECT_NE(ReadAll(m_dir / "My Phonebook.Pb"), before);
    EXPECT_EQ(Names(m_dir / "My Phonebook.Pb"), (std::vector<std::string>{"Added Today", "Studio A"}));
}

// A pipe (that nobody writes to) or a gigabyte file named as the phonebook:
// the window comes up at once, the box names the file and why, the file is
// left as it was, and the entries added go to the default book.
TEST_F(PhonebookFallbackWindowTest, APipeOrAHugeFileAsThePhonebookIsRefusedWithItsReason) {
    ASSERT_EQ(mkfifo((m_dir / "Pipe.Pb").c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(WriteBook(m_dir / "Huge.Pb", {"Buried"}));
    fs::resize_file(m_dir / "Huge.Pb", uintmax_t{1} << 30);
    for (const auto& [name, reason] : {std::pair<const char*, const char*>{"Pipe.Pb", "It is not a regular file."},
                                       {"Huge.Pb", "It is larger than 16 MB"}}) {
        SCOPED_TRACE(name);
        fs::remove(m_dir / "My Phonebook.Pb");
        const std::string ini = std::string("[Main]\nNoSplash=1\nFastCPU=1\nXPos=100\nYPos=60\nLibrary=0\nPhoneFile=") +
                                name + "\n";
        const std::string file = name, why = reason;
        CMainDlgHooks hooks;
        hooks.makeEngine = [] { return std::unique_ptr<CMainEngine>(new CIdleEngine); };
        hooks.onShown = [file, why](CMainDlg& dlg) {
            wxTopLevelWindow* frame = dlg.Window();
            ASSERT_TRUE(WaitShownAndIdle(dlg));
            std::string texts;
            EXPECT_TRUE(WaitUntil([&] { return (texts = BoxTexts(frame)).find(why) != std::string::npos; }))
                << texts;
            EXPECT_NE(texts.find("Unable to open Phonebookfile:"), std::string::npos) << texts;
            EXPECT_NE(texts.find(file), std::string::npos) << texts;
            dlg.Phonebook().AddEntry(Entry("Added Today"));
            setenv("VELMORA_MESSAGEBOX_TIMEOUT_MS", "300", 1);
            frame->Close();
        };
        EXPECT_EQ(RunMainWindowInChild(m_dir, ini, hooks, std::chrono::seconds(120)), 0);
        EXPECT_EQ(Names(m_dir / "My Phonebook.Pb"), (std::vector<std::string>{"Added Today"}));
        EXPECT_EQ(CSettings((m_dir / "Velmora.Ini").string()).GetMainPhoneFile(), "My Phonebook.Pb");
    }
    EXPECT_TRUE(fs::is_fifo(m_dir / "Pipe.Pb"));
    EXPECT_EQ(fs::file_size(m_dir / "Huge.Pb"), uintmax_t{1} << 30);
}

}  // namespace

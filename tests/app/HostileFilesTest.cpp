// The real program started over files a careless translator, a damaged disk
// or a kill left in its folder: it comes up, shows what it can, and closes
// cleanly when the operator closes its window.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "StationFolders.h"
#include "StationProcess.h"
#include "StationWindowClose.h"
#include "XDisplay.h"
#include "common/Phonebook.h"
#include "support/PollUntil.h"
#include "support/StationIni.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kPatience = std::chrono::seconds(60);

// 17 sections; the phonebook pages' section holds every line up to
// "Max %d routers" (line 22), that one written as `routersLine`.
std::string LanguageWithRoutersLine(const std::string& routersLine) {
    std::string text = "Velmora Sprachdatei\r\n";
    for (int s = 0; s < 17; ++s) {
        text += "[Abschnitt " + std::to_string(s) + "]\r\n";
        if (s != 2) continue;
        for (int line = 0; line < 22; ++line) text += "Zeile " + std::to_string(line) + "\r\n";
        text += routersLine + "\r\n";
    }
    return text;
}

// A phonebook of one multicast entry that sends to its group over five routers.
void WriteSenderBook(const fs::path& path, const char* name) {
    PhonebookEntry e;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.connection.kind = TRANSPORT_MULTICAST;
    std::snprintf(e.connection.address, sizeof e.connection.address, "%s", "239.1.2.3");
    e.connection.port = 5005;
    e.connection.flag = 1;
    e.connection.hops = 5;
    e.format.codingType = CODING_MPEG_L2;
    e.format.bitRate = 128000;
    e.format.sampleRate = 48000;
    e.format.deviceMode = DEVICEMODE_STEREO;
    CPhonebook book;
    book.Init(path.c_str());
    book.AddEntry(e);
    ASSERT_EQ(book.Save(), 1);
    book.SetFileName("");
}

struct HostileFilesTest : ::testing::Test {
    CXDisplay m_x;
    fs::path m_root, m_dir;
    pid_t m_station = -1;

    void SetUp() override {
        SKIP_WITHOUT_DISPLAY(m_x);
        m_root = StationRoot("hostile_files");
        m_dir = StationFolder(m_root, "a");
    }
    void TearDown() override {
        if (m_station > 0) StopStation(m_station);
        if (!HasFailure() && !m_root.empty()) fs::remove_all(m_root);
    }

    void Start(const std::string& ini) {
        std::ofstream(m_dir / "Velmora.Ini") << ini;
        m_station = StartStation(m_dir, "Virtual A,tone=1000");
    }
    // The main window came up and the program runs.
    bool WindowUp() {
        PollUntil([&] { return m_x.FindWindowOf(kStationTitle, m_station) != 0 || Ended(); }, kPatience);
        return m_x.FindWindowOf(kStationTitle, m_station) != 0;
    }
    bool Ended() {
        int status = 0;
        if (waitpid(m_station, &status, WNOHANG) != m_station) return false;
        std::printf("the station ended with status %d\n", status);
        m_station = -1;
        return true;
    }
    // Of the whole screen once the toolkit has drawn what it just mapped.
    void Screenshot(const std::string& name) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // for the picture only; nothing is judged by it
        ScreenshotOfDisplay(name);
    }
    void ExpectClosesCleanly() {
        const StationClosed closed = CloseStationWindow(m_x, m_station);
        ASSERT_TRUE(WIFEXITED(closed.status)) << "status " << closed.status;
        EXPECT_EQ(WEXITSTATUS(closed.status), 0);
        EXPECT_FALSE(fs::exists(m_dir / "ERRORLOG.TXT"));
    }
};

}  // namespace

// A translator wrote "%s" where the English line has "%d": the stored
// selection, a sender over five routers, shows its line at start-up.
TEST_F(HostileFilesTest, ATranslatedLineTakingOtherArgumentsGivesWayToEnglish) {
    std::ofstream(m_dir / "VelmoraTrans.Slip.Language", std::ios::binary)
        << LanguageWithRoutersLine("Bis %s%s%s%s%s%s%s%s Router");
    ASSERT_NO_FATAL_FAILURE(WriteSenderBook(m_dir / "My Phonebook.Pb", "Gruppe"));
    Start(StationIni("Studio A", Placed(0, 0) + "Page=2\nLanguage=VelmoraTrans.Slip.Language\n",
                     "[UDP]\nSelection=Gruppe\n"));
    ASSERT_TRUE(WindowUp()) << "no main window";
    Screenshot("hostile-files-translated-format");
    EXPECT_FALSE(Ended());
    ExpectClosesCleanly();
}

// The box about an unreadable phonebook does not wait; the operator closes
// the main window behind it, and the program ends as it always does.
TEST_F(HostileFilesTest, ClosingTheWindowOverTheUnreadablePhonebookBoxEndsCleanly) {
    std::ofstream(m_dir / "My Phonebook.Pb", std::ios::binary) << std::string("Qiv\0\x07\0\0\0damaged", 15);
    Start(StationIni("Studio A", Placed(0, 0)));
    ASSERT_TRUE(WindowUp()) << "no main window";
    unsigned long box = 0;
    PollUntil([&] { return (box = m_x.FindWindowOf("Error...", m_station)) != 0 || Ended(); }, kPatience);
    ASSERT_NE(box, 0ul) << "no box about the phonebook";
    Screenshot("hostile-files-phonebook-box");
    ExpectClosesCleanly();
}

// Settings writes cut short by a kill left their temporaries; the next start
// removes those of processes that ended, and only those.
TEST_F(HostileFilesTest, StaleSettingsTemporariesAreRemovedAtStart) {
    const std::string ended = std::to_string(EndedProcess());
    const fs::path stale[] = {m_dir / ("Velmora.Ini." + ended + ".0.tmp"), m_dir / ("Velmora.Ini." + ended + ".17.tmp")};
    const fs::path kept[] = {m_dir / ("Velmora.Ini." + std::to_string(getpid()) + ".2.tmp"),  // a write going on
                             m_dir / "Velmora.Ini.notes.tmp", m_dir / ("Other.Ini." + ended + ".0.tmp")};
    for (const fs::path& p : stale) std::ofstream(p) << "[Main]\nPage=";
    for (const fs::path& p : kept) std::ofstream(p) << "[Main]\nPage=";
    Start(StationIni("Studio A", Placed(0, 0)));
    ASSERT_TRUE(WindowUp()) << "no main window";
    for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    ExpectClosesCleanly();
}

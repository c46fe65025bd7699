// The windows name their texts and controls: a line of the language file is
// asked for by the name of what it says (`Text(Line::kTitle, …)`), a control
// by the name of what it is (`kUseProxy`), declared once beside the window
// that builds it. A bare number there says nothing to the reader and lets
// two windows give one control two names.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/SourceGuard.h"

namespace {

const GuardedNames kGuarded[] = {
    // A line number as a bare number: to the translator, or to a dialog's
    // builders that take one.
    {R"(\b(GetText|[Tt]ext)\( *([A-Za-z_:]+ *\| *)?[0-9]|\b(ShowError|Confirm)\( *[0-9])"
     R"(|\b(GetSectionText|ConfirmSectionText)\([^,()]+, *[0-9]+ *,|\b(Label|Radio|Check)\(this, *[^,]+, *[0-9]+ *,)",
     {},
     {}},
    // A control id as a bare number, where a window is built or searched.
    {R"(\((this|&?view|parent|page|m_[A-Za-z]+), *[0-9]{4}\b|\b(FindWindow|Control|GetDlgItem|Remember|SetTip)\( *[0-9]{4}\b)",
     {},
     {}},
};

// The windows' sources: the guards look no further.
std::vector<std::string> WindowSources() {
    std::vector<std::string> files;
    for (const std::string& file : ProductSources())
        if (file.rfind("ui/", 0) == 0) files.push_back(file);
    return files;
}

TEST(DialogNamesGuard, NoWindowPassesABareLineNumberOrControlId) {
    const std::vector<std::string> files = WindowSources();
    ASSERT_GT(files.size(), 50u) << "the source tree was not found at " << VELMORA_SOURCE_DIR;
    for (const GuardedNames& guarded : kGuarded)
        EXPECT_EQ(Strays(guarded, files), "")
            << guarded.pattern << ": name the line or the control beside the window that uses it";
}

TEST(DialogNamesGuard, PatternsTellBareNumbersFromNames) {
    const std::regex lines(kGuarded[0].pattern), ids(kGuarded[1].pattern);
    for (const char* bare :
         {R"(view.SetTitle(Text(0, "Title"));)", R"(text(12, "Show Audio &Library"))",
          R"(m_translator.GetText(7, "Play"))", R"(Label(this, kNameLabel, 1, "Name:"))",
          R"(Radio(this, kOne, 3, "1 channel", true))", R"(GetText(kMessages | 99, "The remote version"))",
          R"(ShowError(9, "Full"))", R"(GetSectionText(CTranslator::kErrorSection, 0, "Error..."))"})
        EXPECT_TRUE(std::regex_search(bare, lines)) << bare;
    for (const char* named :
         {R"(Text(Line::kTitle, "Title"))", R"(dc.DrawText("Velmora", 140, 44))",
          R"(Label(this, kNameLabel, Line::kName, "Name:"))",
          R"(GetText(kMessages | ErrorLine::kFull, "Full"))", R"(GetSectionText(0, kSelectLine, "Select"))"})
        EXPECT_FALSE(std::regex_search(named, lines)) << named;
    for (const char* bare : {"Label(&view, 5041, text, colour)", "Check(page, 3208, text, colour)",
                             "new wxChoice(this, 1501, pos)", "Control(5017)->Enable()"})
        EXPECT_TRUE(std::regex_search(bare, ids)) << bare;
    for (const char* named : {"Label(&view, kIntro, text, colour)", "ArmTimer(kStatusTimer, 1000)",
                              "SetTip(kName, \"The name\")"})
        EXPECT_FALSE(std::regex_search(named, ids)) << named;
}

TEST(DialogNamesGuard, EveryPendingFileStillHasOne) {
    // A pending file that no longer passes a bare number is done: drop its entry.
    const std::vector<std::string> files = WindowSources();
    for (const GuardedNames& guarded : kGuarded)
        EXPECT_EQ(StaleEntries(guarded, files), std::vector<std::string>{}) << guarded.pattern;
}

}  // namespace

/*
 * Tests the translator that loads a language file into shared state and answers text, format, box,
 * control and menu lookups, giving a default when a line is missing. A file is a title line
 * followed by bracketed section headers, each followed by lines numbered from 0. Text ids carry
 * the section in the high 16 bits and the line in the low 16, and section 0 means the current
 * section. The fixture points g_sharedState at its own state and a per-test folder and restores
 * both afterwards, while fakes stand in for the window and menu and record what the translator
 * sends them.
 */
#include "common/Translator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/SharedState.h"
#include "platform/MessageBoxCodes.h"
#include "support/ToolsOnPath.h"

namespace fs = std::filesystem;

namespace {

// 17 sections (0 to 16) of three texts each, "S<s>L<l>", headers after CR LF.
std::string MakeLanguage(const char* eol = "\r\n", int sections = 17) {
    // The title line comes before the first header, so section 0 starts after it.
    std::string text = "Velmora language file" + std::string(eol);
    for (int s = 0; s < sections; ++s) {
        text += "[Section " + std::to_string(s) + "]" + eol;
        for (int l = 0; l < 3; ++l) text += "S" + std::to_string(s) + "L" + std::to_string(l) + eol;
    }
    return text;
}

struct FakeWindow : CTranslatorWindow {
    std::map<int, std::string> texts;
    std::vector<std::string> combo;
    std::map<int, intptr_t> data;
    std::string boxText, boxCaption;
    UINT boxStyle = 0;
    int answer = IDYES;
    // Records each control's text by id so tests can read back what was set.
    bool SetItemText(int id, const char* text) override {
        texts[id] = text;
        return true;
    }
    int AddComboString(int id, const char* text) override {
        // Only control 500 exists, so any other id fails; the index returned is the new item's
        // position.
        if (id != 500) return -1;
        combo.push_back(text);
        return static_cast<int>(combo.size()) - 1;
    }
    bool SetComboItemData(int, int index, intptr_t value) override {
        data[index] = value;
        return true;
    }
    int SelectComboString(int, const char*) override { return -1; }
    bool GetComboSelection(int, std::string&) override { return false; }
    // Records the text, caption and style, and returns the answer the test has chosen, IDYES
    // unless changed.
    int MessageBox(const char* text, const char* caption, UINT style) override {
        boxText = text;
        boxCaption = caption;
        boxStyle = style;
        return answer;
    }
};

struct FakeMenu : CTranslatorMenu {
    // The item starts with an accelerator after a tab, to show that the suffix survives
    // translation.
    std::string text = "&Open phonebook...\tCtrl+O";
    bool GetMenuString(UINT, UINT, std::string& out) override {
        out = text;
        return true;
    }
    bool ModifyMenu(UINT, UINT, const char* t) override {
        text = t;
        return true;
    }
};

struct TranslatorTest : ::testing::Test {
    SharedState m_state;
    // Captured at construction, before SetUp replaces the global, so TearDown can restore it.
    SharedState* m_saved = g_sharedState;
    fs::path m_dir;

    void SetUp() override {
        g_sharedState = &m_state;
        // The pid and the test name make the folder unique across processes and tests.
        m_dir = fs::temp_directory_path() /
                ("velmora_translator_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        g_sharedState = m_saved;
        fs::remove_all(m_dir);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path p = m_dir / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
};

TEST_F(TranslatorTest, WithoutALanguageEveryTextIsTheDefault) {
    CTranslator t;
    // With no file loaded, every lookup returns the default it was given.
    EXPECT_EQ(t.IsDefaultLanguage(), 1);
    EXPECT_STREQ(t.GetText(0x100003, "Idle"), "Idle");
    EXPECT_STREQ(t.GetSectionText(2, 24, "Close?"), "Close?");
    // An empty file name counts as success and keeps the default language.
    EXPECT_EQ(t.LoadLanguageFile(0, ""), 1);
    // Mode 1 returns 1 even when given a valid file.
    EXPECT_EQ(t.LoadLanguageFile(1, Write("VelmoraTrans.Deutsch.Language", MakeLanguage()).c_str()), 1);
    EXPECT_EQ(t.IsDefaultLanguage(), 1);  // MiniISDN mode never loads a file
    // A missing file returns 0.
    EXPECT_EQ(t.LoadLanguageFile(0, (m_dir / "missing.Language").c_str()), 0);
    EXPECT_EQ(t.IsDefaultLanguage(), 1);
}

TEST_F(TranslatorTest, PlainFileLoadsAndLookupsFollowTheSectionRules) {
    CTranslator t;
    ASSERT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Test.Language", MakeLanguage()).c_str()), 1);
    EXPECT_EQ(t.IsDefaultLanguage(), 0);
    EXPECT_EQ(m_state.sectionCount, 17);
    // Id 2 has section 0, which before SetSection is section 0 itself.
    EXPECT_STREQ(t.GetText(2, "x"), "S0L2");
    EXPECT_STREQ(t.GetText((16 << 16) | 2, "x"), "S16L2");
    // A line past the section's three gives the default, and so does a section past the 17.
    EXPECT_STREQ(t.GetText((16 << 16) | 3, "x"), "x");  // line beyond the section
    EXPECT_STREQ(t.GetText((17 << 16) | 0, "x"), "x");  // section beyond the file
    // After SetSection(5), section 0 in an id or in GetSectionText means section 5; explicit
    // sections are unaffected.
    t.SetSection(5);
    EXPECT_STREQ(t.GetText((16 << 16) | 1, "x"), "S16L1");
    EXPECT_STREQ(t.GetText(1, "x"), "S5L1");
    EXPECT_STREQ(t.GetSectionText(0, 2, "x"), "S5L2");
    EXPECT_STREQ(t.GetSectionText(3, 0, "x"), "S3L0");
    // A negative id gives the default.
    EXPECT_STREQ(t.GetText(-1, "x"), "x");
    char small[4];
    // CopyText truncates to the buffer: a size of 4 keeps three characters and the terminator.
    t.CopyText(small, sizeof small, 0, "default");
    EXPECT_STREQ(small, "S5L");  // cut to the buffer, still terminated
    t.CopyText(small, sizeof small, 9, "ab");
    EXPECT_STREQ(small, "ab");
    // A second file is not loaded over the first.
    EXPECT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Other.Language", MakeLanguage("\r\n", 18)).c_str()), 1);
    EXPECT_EQ(m_state.sectionCount, 17);
}

// A translator's slip ("%s" for "%d") or a hostile file ("%n", "%99999d")
// must never decide what a format reads: such a line gives way to English.
TEST_F(TranslatorTest, TranslatedFormatsAreUsedOnlyWhenTheyTakeWhatTheEnglishTakes) {
    const char* lines[] = {"Max %s%s%s%s routers", "Bis %d Router", "%n%d", "%1$d Router", "%99999d",
                           "%ld Router", "Bis %hd Router, 100%%", "Bis %5d Router", "%d %d Router", "Router %",
                           "Router %q", "%*d"};
    // Only section 2 holds lines, one per format in the list, in the same order as the expected
    // results.
    std::string text = "Test\r\n";
    for (int s = 0; s < 17; ++s) {
        text += "[Section " + std::to_string(s) + "]\r\n";
        if (s == 2)
            for (const char* line : lines) text += std::string(line) + "\r\n";
    }
    CTranslator t;
    ASSERT_EQ(t.LoadLanguageBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "formats"), 1);
    // Against the English "Max %d routers", a line is used only when it takes exactly one int.
    // Width 5 and %hd pass, and %% prints one percent sign; every other line falls back to the
    // English.
    const std::vector<std::string> expected = {"Max 5 routers", "Bis 5 Router",   "Max 5 routers",
                                               "Max 5 routers", "Max 5 routers",  "Max 5 routers",
                                               "Bis 5 Router, 100%", "Bis     5 Router", "Max 5 routers",
                                               "Max 5 routers", "Max 5 routers",  "Max 5 routers"};
    for (int line = 0; line < static_cast<int>(expected.size()); ++line) {
        EXPECT_EQ(t.FormatSectionText(2, line, "Max %d routers", 5), expected[line]) << lines[line];
    }
    // Texts and wider numbers are checked by what they take, not by their spelling.
    EXPECT_EQ(t.FormatSectionText(2, 0, "%s %s %s %s", "a", "b", "c", "d"), "Max abcd routers");
    EXPECT_EQ(t.FormatSectionText(2, 5, "%ld routers", 7L), "7 Router");
    // A star width is accepted when the English has one too; then 3 is the width and 7 the value.
    EXPECT_STREQ(t.GetSectionFormat(2, 11, "%*d"), "%*d");
    EXPECT_EQ(t.FormatSectionText(2, 11, "%*d", 3, 7), "  7");
    // No line at all, or no language: English.
    EXPECT_EQ(t.FormatSectionText(2, 40, "Max %d routers", 2), "Max 2 routers");
    EXPECT_EQ(t.FormatSectionText(17, 0, "Max %d routers", 2), "Max 2 routers");
}

TEST_F(TranslatorTest, LfOnlyFileIsTakenForEncipheredAndRefused) {
    CTranslator t;
    // A file with LF-only line ends is treated as enciphered; deciphering it gives no usable
    // headers, so the load fails and no text is kept.
    EXPECT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Lf.Language", MakeLanguage("\n")).c_str()), 0);
    EXPECT_EQ(t.IsDefaultLanguage(), 1);
    EXPECT_EQ(m_state.languageText, nullptr);
    // LF CR counts like CR LF.
    EXPECT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.LfCr.Language", MakeLanguage("\n\r")).c_str()), 1);
}

TEST_F(TranslatorTest, FirstByteHeaderCommentsAndEmptyLines) {
    std::string text = "[First]\r\nzero\r\n;comment\r\n\r\n\r\none\n\n;another\rtwo";
    // Skipping the first 23 characters of MakeLanguage drops its 21-character title line and its
    // CR LF, so the file opens with a header at byte 0.
    text = "[First]\r\nzero\r\n;comment\r\n\r\n\r\none\r\n\r\n;another\r\ntwo\r\n" + MakeLanguage().substr(23);
    CTranslator t;
    ASSERT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.First.Language", text).c_str()), 1);
    // The header at byte 0 becomes section 0, so the 17 generated sections follow as 1 to 17, 18
    // in all.
    EXPECT_EQ(m_state.sectionCount, 18);
    // Lines starting with ';' and empty lines get no line number.
    EXPECT_STREQ(t.GetText(0, "x"), "zero");
    EXPECT_STREQ(t.GetText(1, "x"), "one");
    EXPECT_STREQ(t.GetText(2, "x"), "two");
    EXPECT_STREQ(t.GetText((1 << 16) | 0, "x"), "S0L0");
}

TEST_F(TranslatorTest, LastLineWithoutLineEndIsTerminated) {
    std::string text = MakeLanguage();
    text += "[Last]\r\nno line end";
    CTranslator t;
    ASSERT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.End.Language", text).c_str()), 1);
    // The final line has no CR LF but still reads whole.
    EXPECT_STREQ(t.GetText((17 << 16) | 0, "x"), "no line end");
}

TEST_F(TranslatorTest, SizeLimitIsInclusive) {
    std::string text = MakeLanguage();
    std::string filler = "[Filler]\r\n";
    // Fills a last section so that the file is exactly kMaxFileBytes long.
    std::string exact = text + filler + std::string(CTranslator::kMaxFileBytes - text.size() - filler.size(), 'x');
    ASSERT_EQ(exact.size(), CTranslator::kMaxFileBytes);
    {
        CTranslator t;
        EXPECT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Max.Language", exact).c_str()), 1);
        // At the limit the whole filler line loads, so nothing is cut.
        EXPECT_EQ(std::string(t.GetText((17 << 16) | 0, "x")).size(), exact.size() - text.size() - filler.size());
    }
    CTranslator t;
    // One byte over the limit refuses the load.
    EXPECT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Big.Language", exact + "x").c_str()), 0);
    EXPECT_EQ(t.IsDefaultLanguage(), 1);
}

TEST_F(TranslatorTest, EncipheredFileLoadsAndDamagedOnesFallBack) {
    // "tail" leaves a partial final block, so Encipher has to handle a remainder.
    std::string text = MakeLanguage() + "tail";  // not a whole number of blocks
    std::string bytes = text;
    CTranslator::Encipher(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    EXPECT_FALSE(CTranslator::IsPlainText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    {
        CTranslator t;
        ASSERT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Enc.Language", bytes).c_str()), 1);
        EXPECT_STREQ(t.GetText((16 << 16) | 2, "x"), "S16L2");
    }
    // Destroying the last translator releases the section table and clears the language name.
    EXPECT_EQ(m_state.sectionTable, nullptr);  // freed with the last translator
    EXPECT_EQ(m_state.languageName[0], 0);
    // Cut short: too few headers left is English; cut near the end still
    // loads what survived. Neither reads past the buffer.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{16}, size_t{100}, bytes.size() - 17, bytes.size() - 1}) {
        CTranslator t;
        const int loaded = t.LoadLanguageFile(0, Write("VelmoraTrans.Cut.Language", bytes.substr(0, cut)).c_str());
        EXPECT_EQ(loaded, cut > bytes.size() / 2 ? 1 : 0) << cut;
        EXPECT_EQ(t.IsDefaultLanguage(), loaded ? 0 : 1);
        for (int s = 0; s < 18; ++s) EXPECT_NE(t.GetText((s << 16) | 2, "x"), nullptr);
    }
    CTranslator t;
    std::string flipped = bytes;
    flipped[5] ^= 0x40;
    // One block deciphers to noise; the other headers still pass the test.
    EXPECT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Flip.Language", flipped).c_str()), 1);
}

// A German file saved on Windows: umlauts, sharp s, the euro sign and the
// low quotation mark as single bytes of code page 1252, plain and enciphered.
// Every text comes out as UTF-8; a file that is UTF-8 already stays as it is.
TEST_F(TranslatorTest, AnsiFileTextsComeOutAsUtf8) {
    std::string text = MakeLanguage();
    text += "[Extra]\r\n&Gr\xf6\xdf" "e \xe4ndern\r\nPreis 5 \x80\r\n\x84Zitat\x93\r\n";
    for (const bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        std::string bytes = text;
        if (enciphered) CTranslator::Encipher(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        CTranslator t;
        ASSERT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Deutsch.Language", bytes).c_str()), 1);
        EXPECT_EQ(m_state.sectionCount, 18);
        // Each single byte comes back as its UTF-8 sequence, in both the plain and the enciphered
        // file.
        EXPECT_STREQ(t.GetText((17 << 16) | 0, "x"), "&Gr\xc3\xb6\xc3\x9f" "e \xc3\xa4ndern");
        EXPECT_STREQ(t.GetText((17 << 16) | 1, "x"), "Preis 5 \xe2\x82\xac");
        EXPECT_STREQ(t.GetText((17 << 16) | 2, "x"), "\xe2\x80\x9eZitat\xe2\x80\x9c");
        EXPECT_STREQ(t.GetText((16 << 16) | 2, "x"), "S16L2");
    }
    CTranslator t;
    // A file already in UTF-8 keeps its multi-byte sequences unchanged.
    const std::string utf8 = MakeLanguage() + "[Extra]\r\nSchlie\xc3\x9f" "en\r\n";
    ASSERT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Utf8.Language", utf8).c_str()), 1);
    EXPECT_STREQ(t.GetText((17 << 16) | 0, "x"), "Schlie\xc3\x9f" "en");
}

TEST_F(TranslatorTest, FileEncipheredByOpensslLoads) {
    if (!HaveTool("openssl")) GTEST_SKIP() << "openssl not on PATH";
    const std::string text = MakeLanguage() + "trailing bytes";
    // Only whole 16-byte blocks go through AES-256-ECB without padding; the tail bytes are
    // enciphered separately.
    const size_t whole = text.size() - text.size() % 16;
    const std::string plainPath = Write("plain.bin", text.substr(0, whole));
    uint8_t key[32];
    // The key comes from DerivedKey and is passed to openssl as 64 hex digits.
    CTranslator::DerivedKey(key);
    char hex[65];
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", key[i]);
    const std::string encPath = (m_dir / "enc.bin").string();
    const std::string cmd = "openssl enc -aes-256-ecb -nopad -K " + std::string(hex) + " -in '" + plainPath +
                            "' -out '" + encPath + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(encPath, std::ios::binary);
    std::string enc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(enc.size(), whole);
    // The tail is XORed; recover the mask from our own encipherment of the same tail.
    std::string tail = text.substr(whole);
    std::string ours = text;
    CTranslator::Encipher(reinterpret_cast<uint8_t*>(ours.data()), ours.size());
    // The whole blocks from openssl must equal Encipher's output; Encipher's tail is then appended
    // to make a complete file.
    EXPECT_EQ(ours.substr(0, whole), enc);
    enc += ours.substr(whole);
    CTranslator t;
    ASSERT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Ossl.Language", enc).c_str()), 1);
    EXPECT_STREQ(t.GetText((16 << 16) | 0, "x"), "S16L0");
}

TEST_F(TranslatorTest, BoxesTakeTheirCaptionsFromSection16) {
    FakeWindow window;
    CTranslator t;
    // Without a window, ShowError shows nothing and returns 0.
    EXPECT_EQ(t.ShowError(4, "Unable to init Codec object."), 0);  // no window, nothing shown
    t.AttachWindow(&window);
    t.ShowError(4, "Unable to init Codec object.");
    EXPECT_EQ(window.boxText, "Unable to init Codec object.");
    // With no language, the captions are "Error..." and "Confirm?"; the style values are compared
    // exactly as given.
    EXPECT_EQ(window.boxCaption, "Error...");
    EXPECT_EQ(window.boxStyle, 0x10010u);
    // Confirm returns 1 for IDYES and 0 for IDNO.
    EXPECT_EQ(t.Confirm(24, "Close?"), 1);
    EXPECT_EQ(window.boxCaption, "Confirm?");
    EXPECT_EQ(window.boxStyle, 0x10024u);
    window.answer = IDNO;
    EXPECT_EQ(t.Confirm(24, "Close?"), 0);

    ASSERT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Box.Language", MakeLanguage()).c_str()), 1);
    t.ShowError(2, "d");
    EXPECT_EQ(window.boxText, "S16L2");
    EXPECT_EQ(window.boxCaption, "S16L0");
    t.SetSection(2);
    // Confirm's text follows the current section, while ConfirmSectionText names its section
    // explicitly.
    t.Confirm(1, "d");
    EXPECT_EQ(window.boxText, "S2L1");
    EXPECT_EQ(window.boxCaption, "S16L1");
    t.ConfirmSectionText(7, 0, "d");
    EXPECT_EQ(window.boxText, "S7L0");
}

TEST_F(TranslatorTest, ControlsCombosAndMenus) {
    FakeWindow window;
    FakeMenu menu;
    CTranslator t;
    // SetItemText fails without a window, and also with a null text.
    EXPECT_EQ(t.SetItemText(1001, 0, "Add"), 0);  // no window yet
    t.AttachWindow(&window);
    EXPECT_EQ(t.SetItemText(1001, 0, "Add"), 1);
    EXPECT_EQ(window.texts[1001], "Add");
    EXPECT_EQ(t.SetItemText(1001, 0, nullptr), 0);
    // Item data is set only when it is not -1; an unknown control fails and sets nothing.
    EXPECT_EQ(t.AddComboString(500, 0, "Mono", 10), 1);
    EXPECT_EQ(t.AddComboString(500, 1, "Stereo", -1), 1);
    EXPECT_EQ(t.AddComboString(501, 1, "Stereo", 3), 0);  // missing control
    EXPECT_EQ(window.data.size(), 1u);
    EXPECT_EQ(window.data[0], 10);

    // A null menu or an empty default fails.
    EXPECT_EQ(t.TranslateMenuItem(6, nullptr, 40008, 0, "x"), 0);
    EXPECT_EQ(t.TranslateMenuItem(6, &menu, 40008, 0, ""), 0);
    // With no language the default is used, but the tab and accelerator already on the item are
    // kept.
    EXPECT_EQ(t.TranslateMenuItem(6, &menu, 40008, 0, "&Open phonebook..."), 1);
    EXPECT_EQ(menu.text, "&Open phonebook...\tCtrl+O");
    ASSERT_EQ(t.LoadLanguageFile(0, Write("VelmoraTrans.Menu.Language", MakeLanguage()).c_str()), 1);
    // Menu lines come from section 1. The tab suffix of the current item text is appended, and an
    // item without one gets the bare text.
    EXPECT_EQ(t.TranslateMenuItem(2, &menu, 40008, 0, "x"), 1);
    EXPECT_EQ(menu.text, "S1L2\tCtrl+O");
    menu.text = "Exit";
    EXPECT_EQ(t.TranslateMenuItem(1, &menu, 2, 0, "x"), 1);
    EXPECT_EQ(menu.text, "S1L1");
    // A missing line sets the default.
    EXPECT_EQ(t.TranslateMenuItem(9, &menu, 2, 0, "Default"), 1);  // line missing: default
    EXPECT_EQ(menu.text, "Default");
}

TEST(TranslatorNameTest, LanguageNameOfAFileName) {
    // The name is whatever lies between the prefix "VelmoraTrans." and the suffix ".Language",
    // inner dots kept; a name that does not match, or an empty one, gives "".
    EXPECT_EQ(CTranslator::LanguageNameOf("VelmoraTrans.Deutsch.Language"), "Deutsch");
    EXPECT_EQ(CTranslator::LanguageNameOf("VelmoraTrans.Pt.Br.Language"), "Pt.Br");
    EXPECT_EQ(CTranslator::LanguageNameOf("VelmoraTrans.Language"), "");
    EXPECT_EQ(CTranslator::LanguageNameOf("Deutsch.txt"), "");
    EXPECT_EQ(CTranslator::LanguageNameOf(""), "");
}

}  // namespace

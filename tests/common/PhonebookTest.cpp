/*
 * Tests CPhonebook and CPhonebookFile on real files in a fresh temporary directory per test. Files
 * are built byte by byte from a header and records, written, loaded, edited and saved, and the
 * bytes on disk are checked afterwards. The cases cover the saved layout against a script-made
 * reference, header versions, records of other lengths, and damaged tails kept across a save. They
 * also cover refused pipes, directories and huge files, fallback saves to a new numbered name,
 * saves cut short by SIGKILL, cleanup of stale temporaries, damaged copies kept aside, and the
 * copy, name and list operations. A CPhonebook with a file name saves when destroyed, so tests
 * clear the name with SetFileName("") whenever the file must stay as it is.
 */
#include "common/Phonebook.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/ByteOrder.h"
#include "common/PhonebookFile.h"
#include "support/ToolsOnPath.h"

namespace {
namespace fs = std::filesystem;

// Copies at most one byte fewer than the name field holds, so the last byte is left for the
// terminator and longer names are cut.
PhonebookEntry MakeEntry(const char* name, int kind) {
    PhonebookEntry e;
    std::memcpy(e.name, name, strnlen(name, sizeof e.name - 1));
    e.connection.kind = kind;
    return e;
}

// An absent or unreadable file gives an empty vector, because the stream fails and both iterators
// compare equal.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates or creates the file; write errors are not checked.
void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Eight bytes: the three magic letters and a zero, then the version as little-endian 32 bits at
// offset 4.
std::vector<uint8_t> Header(uint32_t version = kPhonebookVersion) {
    std::vector<uint8_t> h = {'Q', 'i', 'v', 0, 0, 0, 0, 0};
    PutLe32(h.data() + 4, version);
    return h;
}

// The record is as many bytes as length claims, and never fewer than 484. It is filled with 0xEE,
// and the stored entry, with index and length in it, is copied over as much as fits. For 600 the
// entry is followed by 0xEE filler up to byte 600, and for 484 the entry's bytes past 484 are left
// out.
void AppendRecord(std::vector<uint8_t>& file, const char* name, int32_t index, int32_t length = 488) {
    PhonebookEntry e = MakeEntry(name, TRANSPORT_TCP);
    e.index = index;
    e.length = length;
    std::vector<uint8_t> rec(std::max<int32_t>(length, 484), 0xEE);
    uint8_t full[kPhonebookEntryBytes];
    StorePhonebookEntry(e, full);
    std::memcpy(rec.data(), full, std::min<size_t>(rec.size(), sizeof full));
    file.insert(file.end(), rec.begin(), rec.end());
}

// Stands in for the list control: each insert goes to the front, as a real control's top does, and
// mark is the selection text, with nullptr meaning nothing is selected.
struct FakeList : IPhonebookListView {
    std::vector<std::pair<std::string, int>> items;  // top first
    const char* mark = nullptr;
    void DeleteAllItems() override { items.clear(); }
    void InsertItemAtTop(const char* name, int image) override { items.insert(items.begin(), {name, image}); }
    const char* GetSelectionMarkText() override { return mark; }
};

struct PhonebookTest : ::testing::Test {
    // The process id and test name keep each test, and the forked children of another run, in a
    // directory of their own; TearDown removes it with everything left in it.
    fs::path dir = fs::temp_directory_path() / ("pbtest-" + std::to_string(getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path file = dir / "My Phonebook.Pb";
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // Loads the fixture file in a throwaway book, expects the load to succeed and returns the
    // names in list order.
    std::vector<std::string> LoadedNames() {
        CPhonebook book;
        book.Init(file.c_str());
        EXPECT_EQ(book.Load(true), 1);
        std::vector<std::string> names;
        book.GetList().Rewind();
        while (PhonebookEntry* e = book.GetList().Next()) names.push_back(e->name);
        book.SetFileName("");  // no save on destruction
        return names;
    }
};
}  // namespace

TEST_F(PhonebookTest, WrittenFileMatchesTheLayoutByteForByte) {
    const char* source = ScriptSourceDir();
    // ScriptSourceDir returns null when the script cannot be run, and the test is skipped rather
    // than failed.
    if (!source) GTEST_SKIP() << "python3 not available";
    const fs::path expected = dir / "expected.Pb";
    const std::string cmd = std::string("python3 '") + source + "/tests/common/phonebook_layout.py' '" +
                            expected.string() + "'";
    // The script writes the reference layout that the saved file must equal.
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    CPhonebook book;
    book.Init(file.c_str());
    PhonebookEntry a = MakeEntry("Studio A", TRANSPORT_TCP);
    std::strcpy(a.connection.address, "studio-a.example");
    a.connection.port = 5003;
    a.connection.flag = 1;
    a.connection.connectionType = CONNTYPE_3;
    a.connection.bufferingMode = BUFMODE_FIXED;
    a.connection.bufferMs = 1500;
    a.format = {};
    a.format.codingType = CODING_PCM;
    a.format.bitRate = 768000;
    a.format.sampleRate = 48000;
    a.format.deviceMode = DEVICEMODE_MONO;
    a.format.aptxOption = 0;
    PhonebookEntry b = MakeEntry("Studio B", TRANSPORT_ISDN);
    std::strcpy(b.connection.isdn.number1, "0301234567");
    std::strcpy(b.connection.isdn.number2, "0307654321");
    b.connection.connectionType = CONNTYPE_2;
    b.format = {};
    b.format.codingType = CODING_G722;
    b.format.bitRate = 128000;
    b.format.sampleRate = 16000;
    b.format.deviceMode = DEVICEMODE_STEREO;
    b.format.direction = DIRECTION_SEND_ONLY;
    b.autoReconnect = 1;
    b.reconnectKind = TRANSPORT_ISDN;
    std::strcpy(b.reconnectName, "Studio B");
    PhonebookEntry m = MakeEntry("Multicast", TRANSPORT_MULTICAST);
    std::strcpy(m.connection.address, "239.1.2.3");
    m.connection.port = 5005;
    m.connection.flag = 1;
    m.connection.hops = 16;
    m.format = {};
    m.format.codingType = CODING_MPEG_L2;
    m.format.bitRate = 256000;
    m.format.sampleRate = 48000;
    m.format.deviceMode = DEVICEMODE_STEREO;
    m.format.frameBytes = 768;
    // One entry per transport kind covers the kind-specific fields: address, port and buffering
    // for TCP, both numbers and reconnect data for ISDN, and hops and frame size for multicast.
    book.AddEntry(a);
    book.AddEntry(b);
    book.AddEntry(m);
    ASSERT_EQ(book.Save(), 1);
    // Any change to field order, padding, sizes or byte order in the writer shows up here as a
    // byte difference.
    EXPECT_EQ(ReadAll(file), ReadAll(expected));

    // Every kind survives the round trip field for field.
    CPhonebook again;
    again.Init(file.c_str());
    ASSERT_EQ(again.Load(true), 1);
    const PhonebookEntry* isdn = again.FindEntry("Studio B", TRANSPORT_ISDN);
    ASSERT_NE(isdn, nullptr);
    EXPECT_STREQ(isdn->connection.isdn.number2, "0307654321");
    EXPECT_EQ(isdn->format.direction, DIRECTION_SEND_ONLY);
    EXPECT_STREQ(again.FindEntry("Studio A", TRANSPORT_TCP)->connection.address, "studio-a.example");
    EXPECT_EQ(again.FindEntry("Multicast", TRANSPORT_MULTICAST)->connection.hops, 16);
    again.SetFileName("");
}

// A header with no records loads as an empty book, yet IsPhonebookFile says 0 for it, so that
// check wants at least one record.
TEST_F(PhonebookTest, HeaderRulesAndRecordLengths) {
    WriteAll(file, Header());
    EXPECT_TRUE(LoadedNames().empty());
    EXPECT_EQ(CPhonebook::IsPhonebookFile(file.c_str()), 0);  // header only

    // Versions 1 and 0xABCD0001 are both accepted, so the high 16 bits are not what decides;
    // 0x00010002 is refused.
    for (uint32_t version : {0x00000000u, 0x00000001u, 0xABCD0001u}) {
        auto bytes = Header(version);
        AppendRecord(bytes, "One", 0);
        WriteAll(file, bytes);
        EXPECT_EQ(CPhonebook::IsPhonebookFile(file.c_str()), 1) << std::hex << version;
    }
    auto bad = Header(0x00010002);
    AppendRecord(bad, "One", 0);
    WriteAll(file, bad);
    EXPECT_EQ(CPhonebook::IsPhonebookFile(file.c_str()), 0);
    // The entry added before Load shows whether a refused load empties the list.
    CPhonebook book;
    book.Init(file.c_str());
    book.AddEntry(MakeEntry("Kept", TRANSPORT_TCP));
    EXPECT_EQ(book.Load(true), 0);
    EXPECT_EQ(book.GetCount(), 1);  // a refused file leaves the list alone
    book.SetFileName("");

    // A 484-byte record, then a 600-byte one, then a normal one.
    auto mixed = Header();
    // The loader moves from record to record by each record's stored length, so the 600-byte
    // record's 0xEE filler is skipped and all three names come back, latest read first.
    AppendRecord(mixed, "Short", 0, 484);
    AppendRecord(mixed, "Long", 1, 600);
    AppendRecord(mixed, "Plain", 2);
    WriteAll(file, mixed);
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Plain", "Long", "Short"}));
    CPhonebookFile reader;
    ASSERT_EQ(reader.Open(file.c_str(), FILEMODE_READ), 1);
    PhonebookEntry e;
    // The first record in the file is the 484-byte one.
    ASSERT_EQ(reader.ReadEntry(&e), 1);
    EXPECT_EQ(e.reconnectName[44], 0);  // the last four bytes of a short record are zero

    auto huge = Header();
    AppendRecord(huge, "One", 0);
    // A record claiming 1025 bytes ends the load; the record before it is kept.
    AppendRecord(huge, "TooLong", 1, 1025);
    WriteAll(file, huge);
    EXPECT_EQ(LoadedNames(), std::vector<std::string>{"One"});
}

TEST_F(PhonebookTest, DamagedRecordKeepsWhatCameBeforeAndTheTail) {
    auto bytes = Header();
    AppendRecord(bytes, "First", 0);
    // The loader expects index 1 here, so loading stops after First and Stray and Lost are left
    // unread.
    AppendRecord(bytes, "Stray", 5);  // wrong index
    AppendRecord(bytes, "Lost", 2);
    WriteAll(file, bytes);
    {
        CPhonebook book;
        book.Init(file.c_str());
        ASSERT_EQ(book.Load(true), 1);
        EXPECT_EQ(book.GetCount(), 1);
        book.AddEntry(MakeEntry("Added", TRANSPORT_TCP));
    }  // saves on destruction
    const auto saved = ReadAll(file);
    // The saved file holds the header, Added and First as two 488-byte records, then the unread
    // bytes from Stray on, so it is exactly one record longer than before.
    ASSERT_EQ(saved.size(), bytes.size() + 488);
    // The unreadable records are still there, behind the saved ones, unchanged.
    EXPECT_TRUE(std::equal(bytes.begin() + 8 + 488, bytes.end(), saved.begin() + 8 + 2 * 488));
}

TEST_F(PhonebookTest, UnreadableFileIsNotOverwrittenUnlessEdited) {
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'b', 'o', 'o', 'k'};
    WriteAll(file, junk);
    {
        CPhonebook book;
        book.Init(file.c_str());
        EXPECT_EQ(book.Load(true), 0);
    }
    // Without an edit, destruction leaves the unreadable file untouched.
    EXPECT_EQ(ReadAll(file), junk);
    {
        CPhonebook book;
        book.Init(file.c_str());
        EXPECT_EQ(book.Load(true), 0);
        // The edit marks the book modified, so destruction writes the new entry over the junk.
        book.AddEntry(MakeEntry("Mine", TRANSPORT_TCP));
    }
    EXPECT_EQ(LoadedNames(), std::vector<std::string>{"Mine"});
}

// A pipe or a huge file in the book's place is refused at once, unread and
// with its reason; it is neither copied aside nor saved over: the entries an
// operator adds go to a new file instead.
TEST_F(PhonebookTest, APipeOrAHugeFileIsRefusedUnreadAndNeverSavedOver) {
    const fs::path pipe = dir / "Pipe.Pb";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fs::path huge = dir / "Huge.Pb";
    {
        auto bytes = Header();
        AppendRecord(bytes, "First", 0);
        WriteAll(huge, bytes);
        fs::resize_file(huge, uintmax_t{1} << 30);  // sparse: a gigabyte that takes no disk
    }
    struct Case {
        fs::path path;
        const char* reason;
    };
    // A fifo, a sparse 1 GiB file and a directory; each must be refused before any byte is read,
    // with the reason in the problem text.
    for (const Case& c : {Case{pipe, "not a regular file"}, Case{huge, "larger than 16 MB"},
                          Case{dir, "not a regular file"}}) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(CPhonebook::IsPhonebookFile(c.path.c_str()), 0);
        CPhonebook book;
        book.Init(c.path.c_str());
        EXPECT_EQ(book.Load(true), 0);
        EXPECT_NE(book.GetLoadProblemText().find(c.reason), std::string::npos) << book.GetLoadProblemText();
        // With nothing modified Save has nothing to write and reports success.
        EXPECT_EQ(book.Save(), 1) << "nothing of the operator's to save";
        book.AddEntry(MakeEntry("Added", TRANSPORT_TCP));
        EXPECT_TRUE(book.IsModified());
        // After an edit Save reports 0, because the path holds what was refused.
        EXPECT_EQ(book.Save(), 0) << "never written over what was refused";
        // The fixture file does not exist yet, so SaveToNewFile takes that exact name and clears
        // the modified flag.
        const std::string saved = book.SaveToNewFile(file.c_str());
        EXPECT_EQ(saved, file.string());
        EXPECT_FALSE(book.IsModified());
        EXPECT_EQ(LoadedNames(), std::vector<std::string>{"Added"});
        // Clearing the name and removing the file lets the next case start from the same empty
        // directory.
        book.SetFileName("");
        fs::remove(file);
    }
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(fs::file_size(huge), uintmax_t{1} << 30);
    // No case made a damaged copy: a refused file is not copied aside.
    for (const auto& f : fs::directory_iterator(dir)) EXPECT_EQ(f.path().string().find(".damaged"), std::string::npos);
    // Just below the limit still reads (padding behind the last record is a damaged tail, kept).
    auto big = Header();
    AppendRecord(big, "Big", 0);
    WriteAll(file, big);
    // Resizing to exactly kMaxPhonebookFileBytes pads with zeros after the record; the file still
    // loads, so the limit itself is allowed.
    fs::resize_file(file, kMaxPhonebookFileBytes);
    EXPECT_EQ(LoadedNames(), std::vector<std::string>{"Big"});
}

// The chosen book is read-only and "My Phonebook.Pb" holds another book:
// the entries go to a new file, and neither book loses a byte.
TEST_F(PhonebookTest, FallbackWritesANewFileAndLeavesEveryBookAsItWas) {
    const fs::path chosen = dir / "Studio.Pb";
    auto studio = Header();
    AppendRecord(studio, "Studio A", 0);
    AppendRecord(studio, "Studio B", 1);
    WriteAll(chosen, studio);
    // Read-only for everyone, so Save on this path fails.
    fs::permissions(chosen, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto other = Header();
    for (int i = 0; i < 6; ++i) AppendRecord(other, ("Other " + std::to_string(i)).c_str(), i);
    WriteAll(file, other);
    const fs::path taken = dir / "My Phonebook (2).Pb";
    const std::vector<uint8_t> notes = {'k', 'e', 'e', 'p'};
    WriteAll(taken, notes);

    CPhonebook book;
    book.Init(chosen.c_str());
    ASSERT_EQ(book.Load(true), 1);
    book.AddEntry(MakeEntry("Added", TRANSPORT_ISDN));
    EXPECT_EQ(book.Save(), 0);
    const std::string saved = book.SaveToNewFile(file.c_str());
    // My Phonebook.Pb holds another book and (2) holds other data, so both are skipped and (3) is
    // the first free name; an existing file is never written over, whatever it holds.
    EXPECT_EQ(saved, (dir / "My Phonebook (3).Pb").string());
    EXPECT_EQ(book.GetFileName(), saved);
    EXPECT_EQ(ReadAll(chosen), studio);
    EXPECT_EQ(ReadAll(file), other);
    EXPECT_EQ(ReadAll(taken), notes);
    // The new file is the store's own now: later saves go there.
    book.AddEntry(MakeEntry("Later", TRANSPORT_TCP));
    // GetFileName now names (3), so this Save writes there and succeeds.
    EXPECT_EQ(book.Save(), 1);
    book.SetFileName("");
    CPhonebook reread;
    reread.Init(saved.c_str());
    ASSERT_EQ(reread.Load(true), 1);
    std::vector<std::string> names;
    reread.GetList().Rewind();
    while (PhonebookEntry* e = reread.GetList().Next()) names.push_back(e->name);
    reread.SetFileName("");
    // Sorted because the order in the file depends on the reversal each save and load makes.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Added", "Later", "Studio A", "Studio B"}));
}

// The default book itself is the one that cannot be saved, or the chosen
// book's folder is gone: the next free name takes the entries; a folder that
// takes no file at all leaves the store as it was.
TEST_F(PhonebookTest, FallbackSkipsTheFailedFileAndGivesUpWithoutAFolder) {
    auto own = Header();
    AppendRecord(own, "Own", 0);
    WriteAll(file, own);
    // The fixture file itself is the read-only one, and it is also the name asked for below.
    fs::permissions(file, fs::perms::owner_read);
    {
        CPhonebook book;
        book.Init(file.c_str());
        ASSERT_EQ(book.Load(true), 1);
        book.AddEntry(MakeEntry("New", TRANSPORT_TCP));
        EXPECT_EQ(book.Save(), 0);
        // The failed file is skipped as taken, and (2) is the next free name.
        EXPECT_EQ(book.SaveToNewFile(file.c_str()), (dir / "My Phonebook (2).Pb").string());
        book.SetFileName("");
    }
    EXPECT_EQ(ReadAll(file), own);
    CPhonebook lost;
    // This folder does not exist, and nothing below creates it.
    lost.Init((dir / "gone" / "Book.Pb").c_str());
    lost.AddEntry(MakeEntry("Kept", TRANSPORT_TCP));
    EXPECT_EQ(lost.Save(), 0);
    // With no folder no file can be made: the result is empty and the store keeps its old name.
    EXPECT_EQ(lost.SaveToNewFile((dir / "gone" / "My Phonebook.Pb").c_str()), "");
    EXPECT_EQ(lost.GetFileName(), (dir / "gone" / "Book.Pb").string());
    EXPECT_EQ(lost.SaveToNewFile((dir / "Fallback.Pb").c_str()), (dir / "Fallback.Pb").string());
    lost.SetFileName("");
    // None of the attempts created the missing folder.
    EXPECT_FALSE(fs::exists(dir / "gone"));
    // No temporary file is left behind by the attempts.
    int files = 0;
    // A .tmp file counts 100, so any leftover temporary makes the total miss 3; the three files
    // are My Phonebook.Pb, its (2) copy and Fallback.Pb.
    for (const auto& f : fs::directory_iterator(dir)) files += f.path().extension() == ".tmp" ? 100 : 1;
    EXPECT_EQ(files, 3);
}

TEST_F(PhonebookTest, SaveReversesOrderAndRenumbers) {
    auto bytes = Header();
    AppendRecord(bytes, "A", 0);
    AppendRecord(bytes, "B", 1);
    AppendRecord(bytes, "C", 2);
    WriteAll(file, bytes);
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"C", "B", "A"}));
    {
        CPhonebook book;
        book.Init(file.c_str());
        // Even without an edit, destruction after a successful Load writes the book back.
        book.Load(true);
    }
    // The save writes the list from the front, so the file becomes C, B, A, and loading that
    // reverses it again to A, B, C.
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"A", "B", "C"}));
    const auto saved = ReadAll(file);
    // Each record starts with its index at its own offset, and the save renumbers them 0, 1, 2 in
    // file order.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetLe32s(saved.data() + 8 + 488 * i), i);
}

TEST_F(PhonebookTest, UnterminatedTextsAreCutInTheirFields) {
    auto bytes = Header();
    AppendRecord(bytes, "x", 0);
    // The offsets are the name at 4 in a 30-byte field, the address at 68 in 80 bytes, and the
    // reconnect name at 440 in the record's last 48 bytes.
    std::memset(bytes.data() + 8 + 4, 'N', 30);     // name without its zero
    std::memset(bytes.data() + 8 + 68, 'A', 80);    // address without its zero
    std::memset(bytes.data() + 8 + 440, 'R', 48);   // reconnect name without its zero
    WriteAll(file, bytes);
    CPhonebook book;
    book.Init(file.c_str());
    ASSERT_EQ(book.Load(true), 1);
    book.GetList().Rewind();
    const PhonebookEntry* e = book.GetList().Next();
    ASSERT_NE(e, nullptr);
    // Each unterminated text is cut to one byte less than its field: 30 to 29, 80 to 79, 48 to 47.
    EXPECT_EQ(std::strlen(e->name), 29u);
    EXPECT_EQ(std::strlen(e->connection.address), 79u);
    EXPECT_EQ(std::strlen(e->reconnectName), 47u);
    book.SetFileName("");
}

TEST_F(PhonebookTest, CopyNamesAreUniqueAfterTheCut) {
    CPhonebook book;
    book.AddEntry(MakeEntry("Studio", TRANSPORT_TCP));
    book.AddEntry(MakeEntry("Copy of Studio", TRANSPORT_TCP));
    book.AddEntry(MakeEntry("Copy (2) of Studio", TRANSPORT_TCP));
    FakeList list;
    list.mark = "Studio";
    EXPECT_EQ(book.CopySelectedEntry(&list, TRANSPORT_TCP), 1);
    // Copy of Studio and Copy (2) are taken, so the smallest free number, 3, is used.
    EXPECT_NE(book.FindEntry("Copy (3) of Studio", TRANSPORT_TCP), nullptr);

    const char* longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZabc";  // 29 characters
    book.AddEntry(MakeEntry(longName, TRANSPORT_TCP));
    list.mark = longName;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(book.CopySelectedEntry(&list, TRANSPORT_TCP), 1);
    // Copies are cut to 29 characters after the prefix is added: Copy of plus 21 letters is 29,
    // and Copy (2) of plus 17 letters is 29, so the three copies stay distinct.
    EXPECT_NE(book.FindEntry("Copy of ABCDEFGHIJKLMNOPQRSTU", TRANSPORT_TCP), nullptr);
    EXPECT_NE(book.FindEntry("Copy (2) of ABCDEFGHIJKLMNOPQ", TRANSPORT_TCP), nullptr);
    EXPECT_NE(book.FindEntry("Copy (3) of ABCDEFGHIJKLMNOPQ", TRANSPORT_TCP), nullptr);

    list.mark = nullptr;
    // With no selection there is nothing to copy, and the result is 0.
    EXPECT_EQ(book.CopySelectedEntry(&list, TRANSPORT_TCP), 0);
}

TEST_F(PhonebookTest, NamesAreCheckedPerKindAndListsFollowDirections) {
    CPhonebook book;
    PhonebookEntry isdn = MakeEntry("Studio", TRANSPORT_ISDN);
    book.AddEntry(isdn);
    PhonebookEntry ip = MakeEntry("Studio", TRANSPORT_TCP);
    // Names are unique per kind, so an ISDN Studio does not block a TCP one.
    EXPECT_EQ(book.IsNameUsed(ip), 0);
    EXPECT_EQ(book.IsNameUsed(isdn), 1);  // a dialog's copy is never the record itself
    EXPECT_EQ(book.IsNameUsed(*book.FindEntry("Studio", TRANSPORT_ISDN)), 0);
    // An empty name never counts as used.
    EXPECT_EQ(book.IsNameUsed(MakeEntry("", TRANSPORT_ISDN)), 0);

    PhonebookEntry send = MakeEntry("Send", TRANSPORT_TCP);
    send.format.direction = DIRECTION_SEND_ONLY;
    PhonebookEntry odd = MakeEntry("Odd", TRANSPORT_TCP);
    odd.format.direction = 7;
    book.AddEntry(ip);
    book.AddEntry(send);
    book.AddEntry(odd);
    book.AddEntry(MakeEntry("", TRANSPORT_TCP));  // refused quietly
    FakeList list;
    // Only TCP entries are listed, and the empty-named one was never added. The image follows the
    // direction: 0 for the default, 1 for send-only and -1 for an unknown value such as 7.
    EXPECT_EQ(book.FillListCtrl(&list, TRANSPORT_TCP), 1);
    ASSERT_EQ(list.items.size(), 3u);
    // Each goes in at the top, so the list shows the oldest first.
    EXPECT_EQ(list.items[0], (std::pair<std::string, int>{"Studio", 0}));
    EXPECT_EQ(list.items[1], (std::pair<std::string, int>{"Send", 1}));
    EXPECT_EQ(list.items[2], (std::pair<std::string, int>{"Odd", -1}));

    list.mark = "Send";
    // Studio (ISDN) and three TCP entries make four; deleting under the wrong kind finds no match
    // but still reports 1.
    EXPECT_EQ(book.DeleteSelectedEntry(&list, TRANSPORT_ISDN), 1);  // wrong kind: nothing removed
    EXPECT_EQ(book.GetCount(), 4);
    EXPECT_EQ(book.DeleteSelectedEntry(&list, TRANSPORT_TCP), 1);
    EXPECT_EQ(book.GetCount(), 3);
}

TEST_F(PhonebookTest, ManyEntriesRoundTrip) {
    {
        CPhonebook book;
        book.Init(file.c_str());
        // Destruction saves all 10000 entries to the file.
        for (int i = 0; i < 10000; ++i) book.AddEntry(MakeEntry(("Dest " + std::to_string(i)).c_str(), TRANSPORT_TCP));
    }
    CPhonebook book;
    book.Init(file.c_str());
    ASSERT_EQ(book.Load(true), 1);
    EXPECT_EQ(book.GetCount(), 10000);
    book.SetFileName("");
}

TEST_F(PhonebookTest, KilledDuringSaveLeavesOldOrNewFile) {
    // The old file holds one entry; the child keeps saving 2000 entries until killed.
    {
        CPhonebook book;
        book.Init(file.c_str());
        book.AddEntry(MakeEntry("Old", TRANSPORT_TCP));
    }
    const auto oldBytes = ReadAll(file);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child loops on Save until it is killed and never reaches the test code after this
        // block.
        if (child == 0) {
            CPhonebook book;
            book.Init(file.c_str());
            for (int i = 0; i < 2000; ++i) book.AddEntry(MakeEntry(("N" + std::to_string(i)).c_str(), TRANSPORT_TCP));
            for (;;) book.Save();
        }
        usleep(1000 * (1 + round % 7));  // real time: the kill lands somewhere else in the saves each round
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const auto now = ReadAll(file);
        // The file must be either the old bytes or the complete new one of 8 + 2000 × 488 bytes,
        // never a partly written mix.
        ASSERT_TRUE(now == oldBytes || now.size() == 8 + 2000 * 488u) << "size " << now.size();
    }
    // The next start finds every save the kills cut short and removes it.
    CPhonebook book;
    book.Init(file.c_str());
    EXPECT_EQ(book.Load(true), 1);
    book.SetFileName("");
    // The load removed every temporary the killed saves left, so only the book itself remains.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), file.filename()) << "left behind: " << entry.path();
}

// Only temporaries of our own saves of this file, of processes that no longer
// run, are removed; anything else of a similar name stays.
TEST_F(PhonebookTest, LoadingRemovesOnlyOurOwnStaleTemporaries) {
    // A child that exits at once leaves a pid known to belong to no running process.
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(getpid());
    const std::string base = file.filename().string();
    // Our pattern is the file name, a pid, a number and .tmp; only these two name both this file
    // and the dead pid.
    const std::vector<std::string> removed = {base + "." + dead + ".0.tmp", base + "." + dead + ".17.tmp"};
    const std::vector<std::string> kept = {
        base + "." + alive + ".0.tmp",       // a save of a running process
        base + "." + dead + ".x.tmp",        // not our pattern
        base + "." + dead + ".1.tmp.keep",   // nor this
        base + "." + dead + ".tmp",          // nor this
        "Other.Pb." + dead + ".0.tmp",       // another file's
        base + ".damaged",
    };
    for (const auto& name : removed) WriteAll(dir / name, {1, 2, 3});
    for (const auto& name : kept) WriteAll(dir / name, {1, 2, 3});
    CPhonebook book;
    book.Init(file.c_str());
    // Cleanup runs even though there is no phonebook to load.
    book.Load(true);  // no phonebook yet: the leftovers go all the same
    book.SetFileName("");
    for (const auto& name : removed) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// A file that cannot be read is copied aside before anything can be saved
// over it, once however often it fails to load, and never over another copy.
TEST_F(PhonebookTest, AnUnreadableFileIsKeptAsideBeforeAnEditReplacesIt) {
    // The header's magic is right, but the rest cannot be read as a book.
    const std::vector<uint8_t> junk = {'Q', 'i', 'v', 0, 7, 0, 0, 0, 1, 2, 3};
    const fs::path aside = dir / "My Phonebook.Pb.damaged";
    // The plain .damaged name is taken, so the copy must go to -2 and leave this one alone.
    WriteAll(aside, {9, 9});  // an older copy of something else
    WriteAll(file, junk);
    // Two failed loads must still give one copy.
    for (int start = 0; start < 2; ++start) {
        CPhonebook book;
        book.Init(file.c_str());
        EXPECT_EQ(book.Load(true), 0);
    }
    EXPECT_EQ(ReadAll(aside), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(ReadAll(dir / "My Phonebook.Pb.damaged-2"), junk);
    EXPECT_FALSE(fs::exists(dir / "My Phonebook.Pb.damaged-3")) << "copied again";
    {
        CPhonebook book;
        book.Init(file.c_str());
        EXPECT_EQ(book.Load(true), 0);
        // The edit saves over the unreadable file, and the copy made before stays as it was.
        book.AddEntry(MakeEntry("Mine", TRANSPORT_TCP));
    }
    EXPECT_EQ(LoadedNames(), std::vector<std::string>{"Mine"});
    EXPECT_EQ(ReadAll(dir / "My Phonebook.Pb.damaged-2"), junk);
    // A file that is not there is no damage.
    fs::remove(file);
    CPhonebook book;
    book.Init((dir / "None.Pb").c_str());
    EXPECT_EQ(book.Load(true), 0);
    book.SetFileName("");
    // A file that does not exist fails to load but gets no damaged copy.
    EXPECT_FALSE(fs::exists(dir / "None.Pb.damaged"));
}

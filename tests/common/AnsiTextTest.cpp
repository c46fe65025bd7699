// Code page 1252 against the system's own converter, byte by byte, and the
// UTF-8 check on the forms a damaged or foreign file brings.
#include "common/AnsiText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/TempDir.h"

namespace {

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

bool Valid(const std::string& s) { return IsValidUtf8(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
std::string Convert(const std::string& s) { return AnsiToUtf8(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(AnsiTextTest, EveryAssignedByteAgreesWithIconv) {
    CTempDir dir("iconv");
    const std::string unassigned = "\x81\x8d\x8f\x90\x9d";
    std::string all;
    for (int b = 1; b < 256; ++b) {
        if (unassigned.find(static_cast<char>(b)) == std::string::npos) all += static_cast<char>(b);
    }
    const std::string path = dir.File("cp1252.txt");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);
    const std::string peer = Output("iconv -f CP1252 -t UTF-8 '" + path + "'");
    ASSERT_FALSE(peer.empty()) << "iconv gave nothing";
    EXPECT_EQ(Convert(all), peer);
    // The five gaps read as the C1 controls of the same value.
    EXPECT_EQ(Convert(unassigned), "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d");
    EXPECT_TRUE(Valid(Convert(all + unassigned)));
}

TEST(AnsiTextTest, Utf8CheckRefusesWhatIsNotWellFormed) {
    EXPECT_TRUE(Valid(""));
    EXPECT_TRUE(Valid("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x8e\x99"));
    EXPECT_FALSE(Valid("Gr\xfc\xdf" "e"));          // code page 1252
    EXPECT_FALSE(Valid("\xc3"));                     // cut short at the end
    EXPECT_FALSE(Valid("\xe2\x82"));
    EXPECT_FALSE(Valid("\xc3\x28"));                 // continuation missing
    EXPECT_FALSE(Valid("\xc0\xaf"));                 // overlong
    EXPECT_FALSE(Valid("\xe0\x80\xaf"));
    EXPECT_FALSE(Valid("\xed\xa0\x80"));             // surrogate
    EXPECT_FALSE(Valid("\xf4\x90\x80\x80"));         // above U+10FFFF
    EXPECT_FALSE(Valid("\x80"));
    EXPECT_FALSE(Valid("\xf8\x88\x80\x80\x80"));
}

}  // namespace

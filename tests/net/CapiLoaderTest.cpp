// The CAPI loader over the Dizuvo library, our CAPI library and the
// simulated exchange: the maker's text the exchange's configuration names
// for its cards, and none without one.
#include "net/CapiLoader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fakes/ExchangeDaemon.h"
#include "support/TempDir.h"

TEST(CapiLoaderTest, ManufacturerIsWhatTheExchangeNamesAndEmptyWithoutOne) {
    const struct {
        const char* config;
        const char* expected;
    } cases[] = {
        {"controller 1 2 5551\nmanufacturer Cardmaker ISDN 2000\n", "Cardmaker ISDN 2000"},
        {"controller 1 2 5551\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        CTempDir dir;
        CExchangeDaemon exchange(dir.Path(), c.config);
        ASSERT_FALSE(exchange.Query("active").empty()) << "the exchange never answered";
        CCapiLoader capi;
        ASSERT_EQ(capi.IsLoaded(), 1);
        EXPECT_EQ(capi.IsInstalled(), 1);
        char text[64];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(capi.GetManufacturer(text), 1);
        EXPECT_STREQ(text, c.expected);
    }
    // No exchange: no card, no maker.
    unsetenv("VELMORA_ISDN_EXCHANGE");
    CCapiLoader capi;
    char text[64] = "stale";
    capi.GetManufacturer(text);
    EXPECT_STREQ(text, "");
}

// An exchange that takes the question and never answers leaves the maker
// empty; the station goes on instead of waiting for ever.
TEST(CapiLoaderTest, AnExchangeThatNeverAnswersLeavesTheMakerEmpty) {
    CTempDir dir;
    const std::string path = dir.File("silent.sock");
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    setenv("VELMORA_ISDN_EXCHANGE", path.c_str(), 1);
    CCapiLoader capi;
    char text[64] = "stale";
    capi.GetManufacturer(text);
    EXPECT_STREQ(text, "");
    unsetenv("VELMORA_ISDN_EXCHANGE");
    close(listener);
}

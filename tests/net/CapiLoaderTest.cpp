// The CAPI loader over the Dizuvo library, our CAPI library and the
// simulated exchange: the maker's text the exchange's configuration names
// for its cards, and none without one.
#include "net/CapiLoader.h"

#include <gtest/gtest.h>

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

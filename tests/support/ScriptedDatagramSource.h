// A datagram source that hands out the datagrams a test or fuzz target queued,
// each from its own port of one link-local sender.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "net/MulticastReceiver.h"

struct CScriptedDatagramSource final : CDatagramSource {
    struct Item {
        std::vector<uint8_t> bytes;
        uint16_t port;
    };
    std::deque<Item> items;
    int ReceiveDatagram(uint8_t* dst, int max, ws::SocketAddress* from) override {
        if (items.empty()) return 0;
        Item item = std::move(items.front());
        items.pop_front();
        const int n = static_cast<int>(item.bytes.size()) < max ? static_cast<int>(item.bytes.size()) : max;
        for (int i = 0; i < n; ++i) dst[i] = item.bytes[static_cast<size_t>(i)];
        from->ip = 0xA9FE0101u;
        from->port = item.port;
        return n;
    }
};

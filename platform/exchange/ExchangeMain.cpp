// velmora-isdn-exchange: the simulated ISDN exchange as a daemon.
//   velmora-isdn-exchange --config FILE [--socket PATH] [--capture DIR] [--trace FILE]
// The socket defaults to $VELMORA_ISDN_EXCHANGE. Runs until SIGTERM or SIGINT.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/capi/ExchangeProtocol.h"
#include "platform/exchange/Exchange.h"

namespace {

// Set only by OnSignal. The loop tests it once per pass, so a stop takes effect after the current
// poll returns.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Monotonic microseconds, the single time base passed to every CExchange call, unaffected by
// wall-clock changes.
int64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Returns -1 if the path does not fit sun_path with its terminator or if any step fails. A
// leftover socket file is unlinked first, so bind can succeed.
int Listen(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::strcpy(addr.sun_path, path.c_str());
    unlink(path.c_str());
    // SOCK_SEQPACKET keeps message boundaries, so each recv yields exactly one packet from a
    // client.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Client {
    int app = 0;  // 0 until it registers
    // A parked client is left out of poll until the stall ends, so its unread request cannot wake
    // poll again on every pass.
    bool parked = false;  // a request waiting for a stall to end
};

}  // namespace

int main(int argc, char** argv) {
    std::string configPath, socketPath, captureDir, tracePath;
    // The environment gives the default; --socket given later overrides it.
    if (const char* env = std::getenv(kExchangeSocketVariable)) socketPath = env;
    // Options come as key/value pairs; a final key with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--config") configPath = argv[i + 1];
        else if (key == "--socket") socketPath = argv[i + 1];
        else if (key == "--capture") captureDir = argv[i + 1];
        else if (key == "--trace") tracePath = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (configPath.empty() || socketPath.empty()) {
        std::fprintf(stderr, "usage: %s --config FILE [--socket PATH] [--capture DIR] [--trace FILE]\n", argv[0]);
        return 2;
    }
    ExchangeConfig config;
    std::string error;
    if (!LoadExchangeConfig(configPath, &config, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const int listener = Listen(socketPath);
    if (listener < 0) {
        std::fprintf(stderr, "cannot listen on %s: %s\n", socketPath.c_str(), std::strerror(errno));
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // With SIGPIPE ignored, a send to a closed client returns an error instead of ending the
    // daemon.
    std::signal(SIGPIPE, SIG_IGN);

    // These two maps must stay in step: registering adds to sockets, and a disconnect removes the
    // entry from both.
    std::map<int, Client> clients;  // by socket
    std::map<int, int> sockets;     // by application
    // Packets for an application with no socket are dropped.
    CExchange exchange(config, [&sockets](int app, const std::vector<uint8_t>& packet) {
        const auto it = sockets.find(app);
        // A full socket means the application stopped reading: the packet is lost, as on a line.
        if (it != sockets.end()) send(it->second, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    exchange.SetRecording(captureDir, tracePath);

    // recv on a seqpacket socket discards whatever part of a message does not fit this buffer.
    std::vector<uint8_t> buffer(kExchangePacketBytes + 4096);
    while (!g_stop) {
        // Stalled, the exchange reads nothing an application sends; a new
        // connection is looked at only for the control line's requests.
        const bool stalled = exchange.IsStalled(NowUs());
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (auto& [fd, client] : clients) {
            // Parking lasts only while stalled; afterwards every client is polled again and its
            // waiting request is read.
            if (!stalled) client.parked = false;
            if (!stalled || (client.app == 0 && !client.parked)) fds.push_back({fd, POLLIN, 0});
        }
        const int64_t waitUs = exchange.NextEventUs(NowUs());
        // Rounds up, so 1500 µs waits 2 ms and poll does not wake before the next event is due.
        const int timeoutMs = static_cast<int>((waitUs + 999) / 1000);
        // EINTR from a signal falls through, so g_stop is checked on the next pass.
        if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
        exchange.Advance(NowUs());
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) clients[fd] = Client();
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const int fd = fds[i].fd;
            Client& client = clients[fd];
            if (stalled) {
                uint8_t kind = 0;
                // Peeks without consuming. A query is served even during a stall; any other
                // request stays in the socket and parks the client.
                if (recv(fd, &kind, 1, MSG_DONTWAIT | MSG_PEEK) == 1 && kind != kExchangeQuery) {
                    client.parked = true;
                    continue;
                }
            }
            const ssize_t got = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            // EAGAIN and EINTR retry on a later pass. A zero result (peer closed) or any other
            // error releases the application and closes the connection.
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                if (client.app) {
                    exchange.Release(client.app);
                    sockets.erase(client.app);
                }
                close(fd);
                clients.erase(fd);
                continue;
            }
            const uint8_t* p = buffer.data();
            const size_t n = static_cast<size_t>(got);
            // Kind byte, then blocks and length as 4-byte host-order values, accepted once per
            // connection. The reply holds a little-endian info (0 on success, 0x1001 if Register
            // returns 0) and the 16-bit application number.
            if (p[0] == kExchangeRegister && n >= 9 && client.app == 0) {
                uint32_t blocks, length;
                std::memcpy(&blocks, p + 1, 4);
                std::memcpy(&length, p + 5, 4);
                const int app = exchange.Register(blocks, length);
                const uint8_t reply[5] = {static_cast<uint8_t>(kExchangeRegister),
                                          static_cast<uint8_t>(app ? 0 : 0x01), static_cast<uint8_t>(app ? 0 : 0x10),
                                          static_cast<uint8_t>(app), static_cast<uint8_t>(app >> 8)};
                if (app) {
                    client.app = app;
                    sockets[app] = fd;
                }
                send(fd, reply, sizeof reply, MSG_NOSIGNAL);
            } else if (p[0] == kExchangeProfile && n >= 5) {
                uint32_t controller;
                std::memcpy(&controller, p + 1, 4);
                // Kind, little-endian info, then 64 bytes filled by Profile; unwritten bytes stay
                // zero.
                uint8_t reply[3 + 64] = {static_cast<uint8_t>(kExchangeProfile)};
                const uint16_t info = exchange.Profile(controller, reply + 3);
                reply[1] = static_cast<uint8_t>(info);
                reply[2] = static_cast<uint8_t>(info >> 8);
                send(fd, reply, sizeof reply, MSG_NOSIGNAL);
            } else if (p[0] == kExchangeQuery) {
                // Needs no registration, so it works before Register and during a stall.
                const std::string answer =
                    std::string(1, kExchangeQuery) +
                    exchange.Query(std::string(reinterpret_cast<const char*>(p + 1), n - 1), NowUs());
                send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            } else if (p[0] == kExchangeMessage && client.app && n >= 9) {
                // The little-endian length is clamped to what arrived. With n = 30 and a length of
                // 22, the message is 22 bytes from p + 1 and the remaining 7 bytes go as the
                // second block.
                const size_t length = std::min<size_t>(p[1] | (p[2] << 8), n - 1);
                exchange.OnMessage(client.app, p + 1, length, p + 1 + length, n - 1 - length, NowUs());
            }
        }
    }
    // On shutdown the socket file is removed as well, so a later start finds the path free.
    for (const auto& [fd, client] : clients) close(fd);
    close(listener);
    unlink(socketPath.c_str());
    return 0;
}

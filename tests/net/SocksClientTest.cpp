// The SOCKS client against a scripted proxy (exact request bytes, every result
// code) and through a real danted; the TCP transport's connect worker with a
// proxy that never answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakes/DanteProxy.h"
#include "fakes/LoopbackPeer.h"
#include "fakes/ScriptedProxy.h"
#include "net/SocksClient.h"
#include "net/TcpTransport.h"
#include "platform/Clock.h"
#include "platform/UserName.h"

using namespace loopback;

namespace {

// Tests CSocksClient against ScriptedProxy, which records the bytes it receives and answers step
// by step, then CTcpTransport connecting through a proxy, then both against a danted instance that
// skips its tests when it cannot start. Handshake runs one client connect against a script and
// collects the result, the error code and the bytes sent. Failures are expected as 0x8004xxxx for
// SOCKS 4 replies, 0x8005xxxx for SOCKS 5 replies and login, and a Winsock code with bit 31 set
// when the proxy connection itself fails. Time-outs use CSimClock, so only advancing the simulated
// clock ends a wait.
std::string UserName() {
    // 257 bytes with the size passed in and out; the result is the SOCKS 4 user ID the client is
    // expected to send.
    char name[257] = {};
    uint32_t size = sizeof name;
    GetUserNameA(name, &size);
    return name;
}

// Builds the SOCKS 4 request: version 4, command 1, the port high byte first (0x1F90 gives 0x1F,
// 0x90), four address bytes, the NUL-terminated user ID and, for SOCKS 4A, the NUL-terminated host
// name.
Bytes Socks4Request(uint16_t port, const Bytes& address, const std::string& host = "") {
    // Byte by byte: GCC 12 at -O3 takes a range insert behind the four-byte
    // head for an overflow of it (-Warray-bounds).
    Bytes b;
    b.reserve(64);
    for (uint8_t c : {uint8_t{4}, uint8_t{1}, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)})
        b.push_back(c);
    for (uint8_t c : address) b.push_back(c);
    for (char c : UserName()) b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
    if (!host.empty()) {
        for (char c : host) b.push_back(static_cast<uint8_t>(c));
        b.push_back(0);
    }
    return b;
}

// Runs one hand-shake against the script; returns the client's result and code.
struct Outcome {
    // 1 when the client connected through the proxy, 0 when it did not.
    int result;
    // GetLastError() after the attempt; 0 when no error was recorded.
    int code;
    // Everything the proxy received, compared byte for byte with the expected request.
    Bytes sent;
};

// Each step pairs the byte count the script expects with the reply it sends back; the socket is
// created unconnected and handed to Connect.
Outcome Handshake(int version, std::vector<ScriptedProxy::Step> steps, const char* host, int port, const char* user = nullptr,
            const char* password = nullptr) {
    ScriptedProxy proxy(std::move(steps));
    CSocksClient client;
    EXPECT_EQ(client.Init(version, "127.0.0.1", proxy.Port()), 1);
    if (user) client.SetLogin(user, password);
    // Milliseconds, as the 21000 time-out in the silent-proxy test matches AdvanceMs(21000).
    client.SetTimeout(5000);
    const ws::SOCKET s = ws::socket(ws::SocketKind::Stream);
    Outcome o;
    o.result = client.Connect(s, host, port, 0);
    o.code = client.GetLastError();
    o.sent = proxy.Received();
    ws::closesocket(s);
    return o;
}

const Bytes kSocks5Granted = {5, 0, 0, 1, 127, 0, 0, 1, 0x12, 0x34};

}  // namespace

TEST(SocksClient, OnlyVersionsFourAndFive) {
    CSocksClient c;
    EXPECT_EQ(c.Init(3, "127.0.0.1", 1080), 0);
    EXPECT_EQ(c.Init(4, "127.0.0.1", 1080), 1);
    EXPECT_EQ(c.Init(5, "127.0.0.1", 1080), 1);
    // Connect on an invalid socket fails without setting an error code.
    EXPECT_EQ(c.Connect(ws::INVALID_SOCKET, "x", 1, 0), 0);
    EXPECT_EQ(c.GetLastError(), 0);
}

TEST(SocksClient, Socks4RequestAndTheReplyRule) {
    const Bytes request = Socks4Request(0x1F90, {10, 1, 2, 3});
    // Only 91, 92 and 93 refuse; anything else is taken as granted.
    const struct {
        uint8_t reply;
        int result;
        int code;
    } cases[] = {
        {90, 1, 0},
        {0, 1, 0},
        {94, 1, 0},
        {91, 0, static_cast<int>(0x80040001u)},
        {92, 0, static_cast<int>(0x80040002u)},
        {93, 0, static_cast<int>(0x80040003u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reply));
        // The reply code sits in byte 1 of the eight-byte SOCKS 4 answer; codes 91 to 93 map to
        // 0x80040001 to 0x80040003.
        const Outcome o = Handshake(4, {{request.size(), {0, c.reply, 0, 0, 0, 0, 0, 0}}}, "10.1.2.3", 0x1F90);
        EXPECT_EQ(o.sent, request);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.code, c.code);
    }
}

TEST(SocksClient, Socks4aPutsTheHostNameAfterTheUserId) {
    const Bytes request = Socks4Request(5000, {0, 0, 0, 1}, "studio.example");
    const Outcome o = Handshake(4, {{request.size(), {0, 90, 0, 0, 0, 0, 0, 0}}}, "studio.example", 5000);
    EXPECT_EQ(o.sent, request);
    EXPECT_EQ(o.result, 1);
}

TEST(SocksClient, Socks5WithoutLogin) {
    // Version 5 offering one method, 0 (no authentication), because no login was set.
    const Bytes greet = {5, 1, 0};
    const Bytes connect = {5, 1, 0, 1, 127, 0, 0, 1, 0x13, 0x88};
    Bytes both = greet;
    both.insert(both.end(), connect.begin(), connect.end());
    const Outcome o = Handshake(5, {{3, {5, 0}}, {connect.size(), kSocks5Granted}}, "127.0.0.1", 5000);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.sent, both);
}

TEST(SocksClient, Socks5LoginAndHostName) {
    // With a login set, two methods are offered: 0 and 2 (user name and password).
    const Bytes greet = {5, 2, 0, 2};
    // Sub-negotiation version 1, then a length-prefixed user name and password.
    Bytes auth = {1, 4, 'u', 's', 'e', 'r', 2, 'p', 'w'};
    // Address type 3 passes the name unresolved: length 9, "localhost", port 0x0050 = 80.
    Bytes connect = {5, 1, 0, 3, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0x00, 0x50};
    // A bound address given as a name is read whole.
    const Bytes granted = {5, 0, 0, 3, 3, 'a', 'b', 'c', 0, 80};
    const Outcome o =
        Handshake(5, {{4, {5, 2}}, {auth.size(), {1, 0}}, {connect.size(), granted}}, "localhost", 80, "user", "pw");
    EXPECT_EQ(o.result, 1);
    Bytes all = greet;
    all.insert(all.end(), auth.begin(), auth.end());
    all.insert(all.end(), connect.begin(), connect.end());
    EXPECT_EQ(o.sent, all);
}

TEST(SocksClient, Socks5Refusals) {
    const Bytes connectLen(10, 0);
    // The proxy accepts no offered method.
    Outcome o = Handshake(5, {{3, {5, 0xFF}}}, "127.0.0.1", 1);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.code, static_cast<int>(0x80051002u));
    // Wrong password.
    o = Handshake(5, {{4, {5, 2}}, {9, {1, 1}}}, "127.0.0.1", 1, "user", "pw");
    EXPECT_EQ(o.code, static_cast<int>(0x80051001u));
    // Reply codes 1..8 and above.
    for (uint8_t code : {1, 5, 8, 9, 0x42}) {
        SCOPED_TRACE(static_cast<int>(code));
        o = Handshake(5, {{3, {5, 0}}, {10, {5, code, 0, 1, 0, 0, 0, 0, 0, 0}}}, "127.0.0.1", 1);
        EXPECT_EQ(o.result, 0);
        // Codes 1 to 8 keep their value in the low bits; anything above collapses to 9, so 0x42
        // gives 0x80050009.
        const uint32_t want = code <= 8 ? 0x80050000u | code : 0x80050009u;
        EXPECT_EQ(static_cast<uint32_t>(o.code), want);
    }
    // A refusal followed by a hang-up still reports the reply code.
    o = Handshake(5, {{3, {5, 0}}, {10, {5, 5, 0, 1}}}, "127.0.0.1", 1);
    EXPECT_EQ(static_cast<uint32_t>(o.code), 0x80050005u);
}

TEST(SocksClient, ProxyHangingUpOrAbsentGivesAWinsockCodeWithTheSocksBit) {
    const Outcome o = Handshake(4, {}, "127.0.0.1", 1);  // accepts and hangs up
    EXPECT_EQ(o.result, 0);
    // Closed on a protocol error (10053): the code the operator is shown a text for.
    EXPECT_EQ(static_cast<uint32_t>(o.code), 0x80000000u | 10053u);
    // A port with nothing listening, so the proxy connect itself is refused (10061).
    const uint16_t nobody = FreePort();
    CSocksClient client;
    client.Init(5, "127.0.0.1", nobody);
    const ws::SOCKET s = ws::socket(ws::SocketKind::Stream);
    EXPECT_EQ(client.Connect(s, "127.0.0.1", 1, 0), 0);
    EXPECT_EQ(static_cast<uint32_t>(client.GetLastError()), 0x80000000u | 10061u);
    ws::closesocket(s);
}

TEST(SocksClient, SilentProxyTimesOutWith10060) {
    // Simulated clock starting at 100 ms; nothing advances it except the thread below.
    CSimClock clock(100);
    ScriptedProxy proxy({{3, {}}}, true);
    CSocksClient client;
    client.Init(5, "127.0.0.1", proxy.Port());
    client.SetTimeout(21000);
    const ws::SOCKET s = ws::socket(ws::SocketKind::Stream);
    // Waits for the greeting before jumping 21000 ms, so the time-out fires while the client waits
    // for an answer and not before it has sent.
    std::thread advance([&] {
        proxy.Received();  // the greeting has arrived
        clock.AdvanceMs(21000);
    });
    EXPECT_EQ(client.Connect(s, "127.0.0.1", 1, 0), 0);
    advance.join();
    EXPECT_EQ(static_cast<uint32_t>(client.GetLastError()), 0x80000000u | 10060u);
    ws::closesocket(s);
}

// ---------------------------------------------------------------- through the transport

struct SocksTransportTest : ::testing::Test {
    // Simulated clock starting at 1000 ms, shared by the transport tests.
    CSimClock m_clock{1000};
};

TEST_F(SocksTransportTest, SilentProxyIsSurvivedAndDestructionIsPrompt) {
    ScriptedProxy proxy({{3, {}}}, true);
    // Heap-allocated so the test can time the destructor on its own.
    auto* t = new CTcpTransport;
    ASSERT_EQ(t->Init(10240, 5, "127.0.0.1", proxy.Port()), 1);
    ASSERT_EQ(t->Open(), 1);
    ASSERT_EQ(t->Connect("127.0.0.1", 9, 1), 1);
    proxy.Received();  // the worker is now waiting for the proxy's answer
    t->Poll();
    // 32 is the state while the connect worker is still talking to the proxy.
    EXPECT_EQ(t->GetState(), 32);
    const auto start = std::chrono::steady_clock::now();
    delete t;  // cancels and joins the worker
    // The proxy never answers, so the worker only ends within 2 s if the destructor cancels it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(SocksTransportTest, SilentProxyTimesOutAndTheTransportListensAgain) {
    // Four bytes: with a proxy login the greeting offers two methods.
    ScriptedProxy proxy({{4, {}}}, true);
    CTcpTransport t;
    ASSERT_EQ(t.Init(10240, 5, "127.0.0.1", proxy.Port()), 1);
    t.SetProxyLogin("user", "pw");
    ASSERT_EQ(t.Open(), 1);
    const uint16_t mine = FreePort();
    // Listening before the call is what the transport returns to after the failed attempt.
    ASSERT_EQ(t.Listen(mine), 1);
    ASSERT_EQ(t.Connect("127.0.0.1", 9, 1), 1);
    proxy.Received();
    m_clock.AdvanceMs(21000);
    ASSERT_TRUE(Pump({&t}, [&] { return t.GetState() != 32; }));
    // 18 is the state after a timed-out proxy call on a transport that was listening.
    EXPECT_EQ(t.GetState(), 18);
    EXPECT_EQ(static_cast<uint32_t>(t.GetLastError()), 0x80000000u | 10060u);
}

TEST_F(SocksTransportTest, MethodRefusedIsReportedWithBit31) {
    ScriptedProxy proxy({{3, {5, 0xFF}}});
    CTcpTransport t;
    ASSERT_EQ(t.Init(10240, 5, "127.0.0.1", proxy.Port()), 1);
    ASSERT_EQ(t.Open(), 1);
    ASSERT_EQ(t.Connect("127.0.0.1", 9, 1), 1);
    ASSERT_TRUE(Pump({&t}, [&] { return t.GetState() != 32; }));
    // 17 is the state after a refused call; the SOCKS 5 method refusal keeps its 0x8005 code.
    EXPECT_EQ(t.GetState(), 17);
    EXPECT_EQ(static_cast<uint32_t>(t.GetLastError()), 0x80051002u);
}

// ---------------------------------------------------------------- through danted

struct DanteTest : ::testing::Test {
    CSimClock m_clock{1000};
    DanteProxy m_dante;
    CTcpTransport m_answerer;

    void SetUp() override {
        // A non-empty string is the reason danted could not start, and the test is skipped with
        // it.
        const std::string why = m_dante.Start();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(m_answerer.Init(10240, 4, "127.0.0.1", 1080), 1);
        ASSERT_EQ(m_answerer.Open(), 1);
    }

    // Calls the answerer through the proxy; the caller's state when it settles.
    int Call(CTcpTransport& caller, int version, const char* host, uint16_t port, const char* user = nullptr,
             const char* password = nullptr) {
        EXPECT_EQ(caller.Init(10240, version, "127.0.0.1", m_dante.port), 1);
        if (user) caller.SetProxyLogin(user, password);
        EXPECT_EQ(caller.Open(), 1);
        EXPECT_EQ(caller.Connect(host, port, 1), 1);
        // Pumps both transports until the caller leaves 32 or 5000 passes, whichever comes first;
        // the settled state is returned unchecked.
        Pump({&caller, &m_answerer}, [&] { return caller.GetState() != 32; }, 5000);
        return caller.GetState();
    }

    void ExchangeAudio(CTcpTransport& caller) {
        // 48 is the connected state; the answerer must reach it before audio is written.
        ASSERT_TRUE(Pump({&caller, &m_answerer}, [&] { return m_answerer.GetState() == 48; }));
        const Bytes up = {1, 2, 3, 4, 5, 6, 7, 8};
        const Bytes down = {9, 8, 7};
        ASSERT_EQ(caller.WriteAudio(up.data(), 8), 1);
        ASSERT_EQ(m_answerer.WriteAudio(down.data(), 3), 1);
        Bytes gotUp, gotDown;
        // Reads in chunks of up to 64 bytes in each direction until all 8 and 3 bytes have
        // arrived.
        ASSERT_TRUE(Pump({&caller, &m_answerer}, [&] {
            uint8_t b[64];
            int n = m_answerer.ReadAudio(b, sizeof b);
            if (n > 0) gotUp.insert(gotUp.end(), b, b + n);
            n = caller.ReadAudio(b, sizeof b);
            if (n > 0) gotDown.insert(gotDown.end(), b, b + n);
            return gotUp.size() >= 8 && gotDown.size() >= 3;
        }));
        EXPECT_EQ(gotUp, up);
        EXPECT_EQ(gotDown, down);
        char peer[32];
        ASSERT_EQ(m_answerer.GetPeerAddress(peer, sizeof peer), 1);
        EXPECT_STREQ(peer, "127.0.0.1");  // the proxy's side of the call
    }
};

TEST_F(DanteTest, Socks4CarriesACall) {
    // openPort is a port the proxy's rules let callers reach without a login.
    ASSERT_EQ(m_answerer.Listen(m_dante.openPort), 1);
    CTcpTransport caller;
    ASSERT_EQ(Call(caller, 4, "127.0.0.1", m_dante.openPort), 48) << m_dante.Log();
    ExchangeAudio(caller);
}

TEST_F(DanteTest, Socks5CarriesACallToAnAddressOrAName) {
    ASSERT_EQ(m_answerer.Listen(m_dante.openPort), 1);
    CTcpTransport byAddress;
    ASSERT_EQ(Call(byAddress, 5, "127.0.0.1", m_dante.openPort), 48) << m_dante.Log();
    ExchangeAudio(byAddress);
    // Both ends are closed and the answerer reopened, so the second call starts from a fresh
    // listen.
    byAddress.Close();
    m_answerer.Close();
    ASSERT_EQ(m_answerer.Open(), 1);
    ASSERT_EQ(m_answerer.Listen(m_dante.openPort), 1);
    CTcpTransport byName;
    // The name goes to the proxy unresolved, as address type 3.
    ASSERT_EQ(Call(byName, 5, "localhost", m_dante.openPort), 48) << m_dante.Log();
    ExchangeAudio(byName);
}

TEST_F(DanteTest, Socks5LoginCarriesACallAndAWrongPasswordIsRefused) {
    if (!DanteProxy::EnsureLoginUser()) GTEST_SKIP() << "cannot create the proxy's login user";
    ASSERT_EQ(m_answerer.Listen(m_dante.loginPort), 1);
    CTcpTransport wrong;
    // A wrong password ends in 17 with the sub-negotiation failure code.
    EXPECT_EQ(Call(wrong, 5, "127.0.0.1", m_dante.loginPort, DanteProxy::kUser, "not-it"), 17);
    EXPECT_EQ(static_cast<uint32_t>(wrong.GetLastError()), 0x80051001u) << m_dante.Log();
    // Without a login the rule for this port refuses: SOCKS 5 reply 2.
    CTcpTransport none;
    EXPECT_EQ(Call(none, 5, "127.0.0.1", m_dante.loginPort), 17);
    EXPECT_EQ(static_cast<uint32_t>(none.GetLastError()), 0x80050002u);
    CTcpTransport right;
    ASSERT_EQ(Call(right, 5, "127.0.0.1", m_dante.loginPort, DanteProxy::kUser, DanteProxy::kPassword), 48)
        << m_dante.Log();
    ExchangeAudio(right);
}

TEST_F(DanteTest, RefusedRequestsGiveTheSocksCodes) {
    // A port the proxy's rules do not allow.
    const uint16_t blocked = m_dante.OtherFreePort();
    CTcpTransport v4;
    EXPECT_EQ(Call(v4, 4, "127.0.0.1", blocked), 17);
    EXPECT_EQ(static_cast<uint32_t>(v4.GetLastError()), 0x80040001u);
    CTcpTransport v5;
    EXPECT_EQ(Call(v5, 5, "127.0.0.1", blocked), 17);
    EXPECT_EQ(static_cast<uint32_t>(v5.GetLastError()), 0x80050002u);  // not allowed by the rules
    CTcpTransport closed;
    // The proxy may reach closedPort, but nothing listens there, so SOCKS 5 reports reply 5.
    EXPECT_EQ(Call(closed, 5, "127.0.0.1", m_dante.closedPort), 17);
    EXPECT_EQ(static_cast<uint32_t>(closed.GetLastError()), 0x80050005u);  // connection refused
    CTcpTransport closed4;
    EXPECT_EQ(Call(closed4, 4, "127.0.0.1", m_dante.closedPort), 17);
    // SOCKS 4 has no separate refusal code, so a closed port also gives 91, that is 0x80040001.
    EXPECT_EQ(static_cast<uint32_t>(closed4.GetLastError()), 0x80040001u);
    // This server speaks no SOCKS 4A: a request by name is rejected like any other.
    CTcpTransport v4a;
    EXPECT_EQ(Call(v4a, 4, "localhost", m_dante.openPort), 17);
    EXPECT_EQ(static_cast<uint32_t>(v4a.GetLastError()), 0x80040001u);
}

// The capture ring of an endpoint client: what a server hands over at once
// waits for the reader, however long; a reader that falls further behind
// than the longest lead and a quarter second loses the oldest part, counted
// and said once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/AuxletBackend.h"

namespace {

// A backend whose deliveries the test makes.
class CTestCapture final : public CAuxletClient {
public:
    CTestCapture() : CAuxletClient(1) {}
    ~CTestCapture() override { Close(); }
    // `bytes` handed over `ms` after the last delivery (the time is the
    // test's, not the machine's).
    int Deliver(int bytes, int ms) {
        m_now += std::chrono::milliseconds(ms);
        const std::vector<uint8_t> pcm(static_cast<size_t>(bytes), 1);
        const int stored = Push(pcm.data(), bytes);
        NoteDelivery(bytes, m_now);
        return stored;
    }
    std::chrono::steady_clock::time_point m_now = std::chrono::steady_clock::now() + std::chrono::hours(1);

private:
    bool OpenStream(int*) override { return true; }
    bool StartStream() override { return true; }
    void StopStream() override {}
    void CloseStream() override {}
};

constexpr int kBytesPerMs = 192;  // 48000 Hz stereo

TEST(AuxletClientTest, ALongDeliveryWaitsAndOnlyALaggingReaderLoses) {
    CTestCapture client;
    ASSERT_EQ(client.Open(10, 15, 2), 1);
    ASSERT_EQ(client.Start(), 1);
    const int twoSeconds = 2000 * kBytesPerMs;
    std::vector<uint8_t> buffer(8192);
    // A fixed-latency source: two seconds at once, every two seconds; the
    // reader takes its 10 ms blocks meanwhile and loses nothing.
    int read = 0;
    for (int fragment = 0; fragment < 3; ++fragment) {
        EXPECT_EQ(client.Deliver(twoSeconds, 2000), twoSeconds);
        for (int block = 0; block < 200; ++block) read += client.GetData(buffer.data(), 10 * kBytesPerMs);
    }
    EXPECT_EQ(read, 3 * twoSeconds);
    EXPECT_EQ(client.DroppedBytes(), 0);

    // A reader that stops while a steady source goes on keeps the largest
    // lead (two seconds) and a quarter second; the oldest of the rest goes.
    for (int block = 0; block < 300; ++block) client.Deliver(10 * kBytesPerMs, 10);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) client.GetData(buffer.data(), 4);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(client.DroppedBytes(), (3000 - 2000 - 250) * kBytesPerMs);
    EXPECT_EQ(client.BytesDone(), (2000 + 250) * kBytesPerMs - 3 * 4);
    EXPECT_NE(said.find("capture queue"), std::string::npos) << said;
    EXPECT_EQ(said.find("capture queue"), said.rfind("capture queue")) << said;
}

}  // namespace

/*
 * Writes a 16-bit PCM WAVE file in 64 KiB blocks. Open puts a 44-byte header with zero sizes at
 * the front of the first block. Append copies interleaved samples into the block as little-endian
 * and writes the block once it cannot take another sample. Close writes what is held, then seeks
 * back to rewrite the header with the real sizes. Failures latch in m_failed and m_tooLong, so
 * after the first one Append refuses and Close reports it.
 */
#include "tools/velmora-codec/WavWriter.h"

#include <bit>
#include <cstring>
#include <filesystem>

#include "common/ByteOrder.h"

namespace {

constexpr size_t kHeaderBytes = 44;
constexpr size_t kBlockBytes = 1 << 16;  // small enough to stay in cache, few page faults
// The RIFF size field holds 36 plus the data bytes in 32 bits, so the data may be at most
// 0xFFFFFFFF - 36 bytes.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);
constexpr uint16_t kFormatPcm = 1;

void PutHeader(uint8_t* p, int sampleRate, int channels, uint32_t dataBytes) {
    std::memcpy(p, "RIFF", 4);
    PutLe32(p + 4, static_cast<uint32_t>(kHeaderBytes - 8) + dataBytes);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    PutLe32(p + 16, 16);
    PutLe16(p + 20, kFormatPcm);
    PutLe16(p + 22, static_cast<uint16_t>(channels));
    PutLe32(p + 24, static_cast<uint32_t>(sampleRate));
    // The byte rate is computed in int: 48000 Hz stereo gives 48000 * 2 * 2 = 192000.
    PutLe32(p + 28, static_cast<uint32_t>(sampleRate * channels * 2));
    PutLe16(p + 32, static_cast<uint16_t>(channels * 2));
    PutLe16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    PutLe32(p + 40, dataBytes);
}

}  // namespace

CWavWriter::~CWavWriter() {
    if (m_file) std::fclose(m_file);
}

bool CWavWriter::Open(const std::string& path, int sampleRate, int channels, std::string* error) {
    m_path = path;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
        *error = "cannot create " + path;
        return false;
    }
    // The blocks are the buffer: each goes to the file in one write.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    m_block.resize(kBlockBytes);
    // The sizes stay zero until Close: a reader of a file cut short takes what is there.
    PutHeader(m_block.data(), sampleRate, channels, 0);
    m_held = kHeaderBytes;
    m_dataBytes = 0;
    m_failed = false;
    m_tooLong = false;
    m_channels = channels;
    m_sampleRate = sampleRate;
    return true;
}

bool CWavWriter::Append(const int16_t* samples, size_t count) {
    if (!m_file || m_failed || m_tooLong) return false;
    // The check comes before anything is copied, so an append that would pass the limit writes
    // none of its samples.
    if (m_dataBytes + 2 * count > kMaxDataBytes) {
        m_tooLong = true;
        return false;
    }
    m_dataBytes += 2 * count;
    while (count > 0) {
        const size_t room = (m_block.size() - m_held) / 2;
        const size_t n = count < room ? count : room;
        uint8_t* p = m_block.data() + m_held;
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(p, samples, 2 * n);
        else
            for (size_t i = 0; i < n; ++i) PutLe16(p + 2 * i, static_cast<uint16_t>(samples[i]));
        m_held += 2 * n;
        samples += n;
        count -= n;
        // Flushes once fewer than 2 bytes are left. Both sizes are even, so that is a full block:
        // 44 header bytes plus 32746 samples of 2 bytes is 65536.
        if (m_held + 2 > m_block.size() && !Flush()) return false;
    }
    return true;
}

bool CWavWriter::Flush() {
    // m_held is reset even when the write fails, so those bytes are dropped and the failure stays
    // latched.
    if (m_held > 0 && std::fwrite(m_block.data(), 1, m_held, m_file) != m_held) m_failed = true;
    m_held = 0;
    return !m_failed;
}

bool CWavWriter::Close(std::string* error) {
    if (!m_file) {
        *error = "cannot write " + m_path;
        return false;
    }
    Flush();
    // After a failure, or when the data is too long, the header keeps its zero sizes.
    if (!m_failed && !m_tooLong) {
        uint8_t header[kHeaderBytes];
        PutHeader(header, m_sampleRate, m_channels, static_cast<uint32_t>(m_dataBytes));
        if (std::fseek(m_file, 0, SEEK_SET) != 0 || std::fwrite(header, 1, kHeaderBytes, m_file) != kHeaderBytes) {
            m_failed = true;
        }
    }
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    // Too long is reported ahead of any write failure.
    if (m_tooLong) {
        *error = m_path + ": too long for a WAVE file";
        return false;
    }
    if (m_failed || !closed) {
        *error = "cannot write " + m_path;
        return false;
    }
    return true;
}

void CWavWriter::Discard() {
    std::error_code ec;
    // The error_code overloads report problems in ec instead of throwing; a failed check or
    // removal is ignored.
    if (!m_path.empty() && std::filesystem::is_regular_file(m_path, ec)) std::filesystem::remove(m_path, ec);
}

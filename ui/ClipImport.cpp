/*
 * Imports one audio file into the library as a clip. Start reads the source's format, picks and
 * opens the destination, and sets up either a straight copy or a sample-rate converter. The caller
 * then calls Step repeatedly, each call writing at most one step of output, until it returns 0.
 * Cancel deletes the partial clip, while Finish closes the files and keeps what was written.
 * m_output doubles as the running flag: Start allocates it, and Finish, directly or through
 * Cancel, releases it.
 */
#include "ui/ClipImport.h"

#include <algorithm>
#include <cstring>

#include "audio/ClipSource.h"
#include "codecs/CodingTable.h"
#include "common/Codes.h"
#include "platform/FileApi.h"

namespace {

constexpr int kConverterTaps = 128;
// Clip lengths are 32-bit byte counts, in the player as here.
constexpr int64_t kLargestClipBytes = INT32_MAX & ~3;

}  // namespace

ImportResult CClipImport::Start(const std::string& source, const CLibraryFolder& folder, bool overwrite) {
    // Finish runs first so a second Start on the same object closes any earlier files and buffers;
    // an earlier clip is kept, not deleted.
    Finish();
    m_errorText.clear();
    m_failed = false;
    AudioFormat format;
    {
        // Only the format is needed from the probe, and its block ends its lifetime before
        // m_source opens the same file for the copy.
        CAudioFile probe;
        if (!probe.Open(source.c_str(), FILEMODE_READ)) {
            m_errorText = probe.GetErrorText();
            return ImportResult::kUnrecognised;
        }
        probe.GetFormat(&format);
    }
    const int type = format.codingType;
    // A coding type passes when ReadFromFiles takes it or when it equals ConvertedFileCoding();
    // any other type returns kNotPcm before any file is created.
    if (!ReadFromFiles(type) && type != ConvertedFileCoding()) return ImportResult::kNotPcm;
    const std::string path = folder.MakeClipFileName(source, format.deviceMode);
    if (path.empty()) return ImportResult::kLibraryFull;
    if (!overwrite) {
        CFileHandle existing;
        // The handle is only a test that the clip already exists; it is a local and goes away at
        // once.
        if (existing.Open(path.c_str(), FILEMODE_READ)) return ImportResult::kDestinationExists;
    }
    // From here on the destination file exists, so every later failure goes through Cancel, which
    // deletes it by m_clipPath, set on the next line.
    if (!m_clip.Open(path.c_str(), FILEMODE_REWRITE)) return ImportResult::kDestinationOpen;
    m_clipPath = path;
    if (!m_source.Open(source.c_str(), FILEMODE_READ)) {
        Cancel();
        return ImportResult::kSourceOpen;
    }
    m_output = std::make_unique<uint8_t[]>(kOutputBytes);
    const int channels = format.deviceMode == DEVICEMODE_MONO ? 1 : 2;
    // The source length is scaled by the rate ratio in 64 bits: a 1,000,000-byte source at 24000
    // Hz gives 2,000,000 bytes at 48000 Hz.
    const int64_t clipBytes = static_cast<int64_t>(m_source.GetLength()) * kClipSampleRate / format.sampleRate;
    if (clipBytes > kLargestClipBytes) {
        Cancel();
        m_errorText = "Its clip would be larger than 2 GB.";
        return ImportResult::kUnrecognised;
    }
    if (format.sampleRate == kClipSampleRate) {
        m_expected = m_source.GetLength();
    } else {
        m_converter = std::make_unique<CSampleRateConverter>();
        if (!m_converter->Init(format.sampleRate, channels, kClipSampleRate, channels, kConverterTaps)) {
            Cancel();
            return ImportResult::kConverterStart;
        }
        m_expected = m_converter->GetOutputLength(m_source.GetLength());
        // The input chunk is what the converter needs for one step of output, rounded down to a
        // multiple of 4; the max keeps the buffer at least 4 bytes even when that is 0.
        m_inputSize = m_converter->GetInputLength(kStepBytes) & ~3;
        m_input = std::make_unique<uint8_t[]>(static_cast<size_t>(std::max(m_inputSize, 4)));
        m_inputFill = 0;
    }
    m_done = 0;
    return ImportResult::kStarted;
}

int CClipImport::Step() {
    // Not running (never started, finished or cancelled) reports the import as over.
    if (!m_output) return 0;
    // The import ends when the expected bytes are written or the source runs out; Step does not
    // close the clip itself, so the caller ends it with Finish.
    if (m_done >= m_expected || m_source.IsAtEnd()) {
        // A file that gave nothing leaves no empty clip behind it.
        if (m_done == 0) {
            Cancel();
            m_failed = true;
            m_errorText = "It holds no audio the library can take.";
        }
        return 0;
    }
    if (m_converter) {
        // Input is topped up behind the bytes the converter left over last time.
        const int got = m_source.Read(m_input.get() + m_inputFill, m_inputSize - m_inputFill);
        m_inputFill += got;
        int consumed = 0;
        // Only whole 16-bit samples are offered, and the unconsumed tail is moved to the front: a
        // fill of 1001 passes 1000, and if 996 are consumed, 5 bytes carry over.
        const int produced = m_converter->Convert(reinterpret_cast<const int16_t*>(m_input.get()), m_inputFill & ~1,
                                                  &consumed, reinterpret_cast<int16_t*>(m_output.get()), kStepBytes);
        m_clip.Write(m_output.get(), static_cast<DWORD>(produced));
        m_done += produced;
        m_inputFill -= consumed;
        std::memmove(m_input.get(), m_input.get() + consumed, static_cast<size_t>(m_inputFill));
    } else {
        // The copy never reads past m_expected: with 100000 expected and 65536 done, it asks for
        // 34464.
        const int want = static_cast<int>(std::min<int64_t>(m_expected - m_done, kStepBytes));
        const int got = m_source.Read(m_output.get(), want);
        m_clip.Write(m_output.get(), static_cast<DWORD>(got));
        m_done += got;
    }
    return 1;
}

int CClipImport::GetPercent() const {
    // Converted output can exceed the estimate, so the result is capped at 100; 32768 done of
    // 131072 gives 25.
    return m_expected > 0 ? static_cast<int>(std::min<int64_t>(m_done * 100 / m_expected, 100)) : 0;
}

void CClipImport::Cancel() {
    const std::string path = m_clipPath;
    Finish();
    // A cancelled or failed import leaves no partial clip in the library.
    if (!path.empty()) DeleteFileA(path.c_str());
    m_clipPath.clear();
}

void CClipImport::Finish() {
    // m_clipPath, m_expected, m_done and m_errorText survive Finish, so the path and progress can
    // still be read after the import ends.
    m_clip.Close();
    m_source.Close();
    m_input.reset();
    m_output.reset();
    m_converter.reset();
    m_inputSize = m_inputFill = 0;
}

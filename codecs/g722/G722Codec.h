#pragma once
// G.722 at 64 kbit/s (coding type 8): 16-bit PCM at 16000 Hz, one channel,
// one code byte per two samples. The encoder state lives as long as the
// object: a new call continues from where the last one left it. Opening the
// decoder starts it afresh, as a peer's encoder starts a stream, and arms a
// short start-up mute. Called from the call engine's worker thread only.
#include <cstdint>

#include "codecs/g722/G722Core.h"
#include "common/Codec.h"

class CG722Codec final : public CCodec {
public:
    CG722Codec();

    // PCM bytes of one frame: the format's coded frame bytes times 4.
    int GetDecodeFrameSize(const AudioFormat* format) override;
    int GetEncodeFrameSize(const AudioFormat* format) override;
    void SetDecodeFormat(const AudioFormat*) override {}
    int Decode(const uint8_t* coded, int codedBytes, int* consumed, int16_t* pcm, int pcmRoom) override;
    void CloseDecoder() override {}
    // Resets the decoder state and arms the mute: the next kMuteBytes code
    // bytes decode to silence.
    int OpenDecoder() override;
    void SetEncodeFormat(const AudioFormat*) override {}
    int Encode(const int16_t* pcm, int pcmBytes, int* consumed, uint8_t* coded, int codedRoom) override;
    void CloseEncoder() override {}
    int OpenEncoder() override { return 1; }

    // 0.5 s at 16000 Hz: a peer whose encoder carries on from an earlier
    // call has the decoder in step within that, and the station's own mute
    // after a format change lasts longer anyway.
    static constexpr int32_t kMuteBytes = 4000;
    int32_t GetMuteCount() const { return m_muteCount; }

private:
    int32_t m_muteCount = 0;
    g722::EncoderState m_encoder;
    g722::DecoderState m_decoder;
};

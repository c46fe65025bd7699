/*
 * Implements the ASIO calls shared by the built-in drivers, answering queries from fields set at
 * construction and owning each channel's double buffer. createBuffers checks every requested
 * channel before it allocates anything. It then gives the host the address of each half and calls
 * the ChannelsCreated hook. RunPeriod later walks the same channel list, and the buffers must be
 * disposed before another createBuffers can succeed.
 */
#include "platform/AsioDriverBase.h"

#include <cstdio>
#include <cstring>

CAsioDriverBase::CAsioDriverBase(std::string name, long inputs, long outputs, ASIOSampleType type)
    : m_name(std::move(name)), m_inputs(inputs), m_outputs(outputs), m_type(type) {}

void CAsioDriverBase::getDriverName(char* name) {
    // Copies at most 31 characters plus the terminator, so a longer name is cut short.
    if (name) std::snprintf(name, 32, "%s", m_name.c_str());
}

void CAsioDriverBase::getErrorMessage(char* text) {
    if (text) std::snprintf(text, 124, "%s", m_error.c_str());
}

ASIOError CAsioDriverBase::getChannels(long* numInputs, long* numOutputs) {
    if (numInputs) *numInputs = m_inputs;
    if (numOutputs) *numOutputs = m_outputs;
    return ASE_OK;
}

ASIOError CAsioDriverBase::getLatencies(long* inputLatency, long* outputLatency) {
    // Both latencies are reported as one buffer of frames, which is zero before createBuffers.
    if (inputLatency) *inputLatency = m_bufferSize;
    if (outputLatency) *outputLatency = m_bufferSize;
    return ASE_OK;
}

ASIOError CAsioDriverBase::getChannelInfo(ASIOChannelInfo* info) {
    if (info == nullptr) return ASE_InvalidParameter;
    const long count = info->isInput ? m_inputs : m_outputs;
    if (info->channel < 0 || info->channel >= count) return ASE_InvalidParameter;
    info->isActive = ASIOFalse;
    // The channel is active only if createBuffers made a buffer for that direction and number.
    for (const Channel& c : m_channels)
        if (c.input == (info->isInput != ASIOFalse) && c.number == info->channel) info->isActive = ASIOTrue;
    info->channelGroup = 0;
    info->type = m_type;
    std::snprintf(info->name, sizeof info->name, "%s", ChannelName(info->isInput != ASIOFalse, info->channel).c_str());
    return ASE_OK;
}

std::string CAsioDriverBase::ChannelName(bool input, long channel) const {
    // Shown numbers count from 1, so input channel 0 is "In 1".
    return (input ? "In " : "Out ") + std::to_string(channel + 1);
}

ASIOError CAsioDriverBase::createBuffers(ASIOBufferInfo* infos, long numChannels, long bufferSize,
                                         const ASIOCallbacks* callbacks) {
    // A second createBuffers without disposeBuffers in between is refused.
    if (!m_channels.empty()) return ASE_InvalidMode;
    if (infos == nullptr || callbacks == nullptr || numChannels <= 0 || bufferSize <= 0 || bufferSize > 65536)
        return ASE_InvalidParameter;
    for (long i = 0; i < numChannels; ++i) {
        const long count = infos[i].isInput ? m_inputs : m_outputs;
        if (infos[i].channelNum < 0 || infos[i].channelNum >= count) return ASE_InvalidParameter;
    }
    m_bufferSize = bufferSize;
    m_callbacks = *callbacks;
    // Each channel gets two halves: 256 frames of 4-byte samples give 2048 bytes, and the second
    // half starts at byte 1024.
    const size_t bytes = 2 * static_cast<size_t>(bufferSize) * SampleBytes();
    for (long i = 0; i < numChannels; ++i) {
        Channel c;
        c.input = infos[i].isInput != ASIOFalse;
        c.number = infos[i].channelNum;
        c.data.reset(new (std::nothrow) uint8_t[bytes]());
        if (!c.data) {
            m_channels.clear();
            return ASE_NoMemory;
        }
        infos[i].buffers[0] = c.data.get();
        infos[i].buffers[1] = c.data.get() + bytes / 2;
        m_channels.push_back(std::move(c));
    }
    m_half = 0;
    m_position = 0;
    // If the hook returns false, every channel is cleared and a hardware fault is reported.
    if (!ChannelsCreated()) {
        m_channels.clear();
        return ASE_HWMalfunction;
    }
    return ASE_OK;
}

ASIOError CAsioDriverBase::disposeBuffers() {
    // Stopping first keeps any period from running on buffers about to be freed, and the hook
    // still sees the channel list.
    stop();
    ChannelsDisposed();
    m_channels.clear();
    return ASE_OK;
}

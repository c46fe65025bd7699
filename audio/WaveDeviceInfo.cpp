/*
 * Answers device-list queries through the WAVE API, for output when the direction is 0 and for
 * input otherwise. Also builds the device name and the translated open-error text shared by both
 * WAVE device classes.
 */
#include "audio/WaveDeviceInfo.h"

#include <cstring>

#include "common/Translator.h"

int CWaveDeviceInfo::GetDeviceCount() const {
    return static_cast<int>(m_direction == 0 ? waveOutGetNumDevs() : waveInGetNumDevs());
}

int CWaveDeviceInfo::GetDeviceName(int id, char* buffer, int size) const {
    if (buffer == nullptr || size <= 0 || id < 0) return 0;
    const char* name = nullptr;
    WAVEOUTCAPSA out;
    WAVEINCAPSA in;
    if (m_direction == 0) {
        if (waveOutGetDevCapsA(static_cast<UINT>(id), &out, sizeof out) != MMSYSERR_NOERROR) return 0;
        name = out.szPname;
    } else {
        if (waveInGetDevCapsA(static_cast<UINT>(id), &in, sizeof in) != MMSYSERR_NOERROR) return 0;
        name = in.szPname;
    }
    // Names longer than size - 1 bytes are cut short; the explicit NUL covers strncpy leaving none
    // when it truncates.
    std::strncpy(buffer, name, static_cast<size_t>(size) - 1);
    buffer[size - 1] = 0;
    return 1;
}

int CWaveDeviceInfo::SupportsFormat(int id) const {
    if (id < 0) return 0;
    DWORD formats = 0;
    if (m_direction == 0) {
        WAVEOUTCAPSA caps;
        if (waveOutGetDevCapsA(static_cast<UINT>(id), &caps, sizeof caps) != MMSYSERR_NOERROR) return 0;
        formats = caps.dwFormats;
    } else {
        WAVEINCAPSA caps;
        if (waveInGetDevCapsA(static_cast<UINT>(id), &caps, sizeof caps) != MMSYSERR_NOERROR) return 0;
        formats = caps.dwFormats;
    }
    // A device whose caps lack this flag is refused before any open is tried.
    if (!(formats & WAVE_FORMAT_4S16)) return 0;
    // WAVE_FORMAT_QUERY only asks whether the format would open, so no device is opened; 48000 Hz
    // is tried before 44100 Hz.
    for (int rate : {48000, 44100}) {
        const WAVEFORMATEX f = MakePcmFormat(rate, 2);
        const MMRESULT r = m_direction == 0
                               ? waveOutOpen(nullptr, static_cast<UINT>(id), &f, 0, 0, WAVE_FORMAT_QUERY | WAVE_MAPPED)
                               : waveInOpen(nullptr, static_cast<UINT>(id), &f, 0, 0, WAVE_FORMAT_QUERY | WAVE_MAPPED);
        if (r == MMSYSERR_NOERROR) return 1;
    }
    return 0;
}

std::string WaveDeviceName(bool output, UINT id) {
    char name[256] = {};
    // The mapper is looked up as device 0; a failed lookup gives an empty string.
    const int at = id == WAVE_MAPPER ? 0 : static_cast<int>(id);
    return CWaveDeviceInfo(output ? 0 : 1).GetDeviceName(at, name, sizeof name) ? name : "";
}

std::string WaveOpenErrorText(bool output, MMRESULT result, const CTranslator& translator) {
    // 95 and the generic reason cover any result not listed below; each case pairs a translator
    // text id with the English default passed to the translator.
    int id = 95;
    const char* reason = "Unknown error.";
    switch (result) {
        // No error gives an empty string, which GetErrorText turns into a null pointer.
        case MMSYSERR_NOERROR: return std::string();
        case MMSYSERR_BADDEVICEID:
            id = 94, reason = "The device selected does not exist, or there is no device selected.";
            break;
        case MMSYSERR_ALLOCATED:
            id = 93, reason = "Can't support full-duplex audio, or is already in use by another application.";
            break;
        case MMSYSERR_NODRIVER: id = 92, reason = "The driver for the device is not properly installed."; break;
        case MMSYSERR_NOMEM: id = 90, reason = "Not enough memory."; break;
        case WAVERR_BADFORMAT: id = 91, reason = "The audio format is not supported."; break;
        default: break;
    }
    const int section = CTranslator::kErrorSection;
    const char* prefix = output ? translator.GetSectionText(section, 89, "Output device error:")
                                : translator.GetSectionText(section, 88, "Input device error:");
    return std::string(prefix) + " " + translator.GetSectionText(section, id, reason);
}

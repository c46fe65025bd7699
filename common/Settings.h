/*
 * Wraps one INI path and maps each setting to a section, a key and its own default. Every accessor
 * passes through one of the four primitives, which hand m_path to the private-profile calls.
 * String settings come in pairs: one form fills a caller's string through ReadString with a length
 * limit, and the other wraps it and returns a copy. Keys used in arithmetic go through
 * ReadIntInRange. A few keys have rules of their own: port numbers are masked to 16 bits, the
 * SOCKS password is scrambled and sometimes quoted, and the audio interface falls back on an older
 * key.
 */
#pragma once
// The settings store: every persistent setting of the program, one INI file,
// one getter and one setter per key. Nothing is cached: every getter reads the
// file again and every setter writes at once, so a value a dialog writes is
// seen by the next read anywhere. Cheap to build, copy and destroy; any
// thread (the profile calls serialise access to the file).
#include <string>
#include <utility>

// Holds only the path, and every accessor is const or static, so any number of instances built
// with the same path behave the same.
class CSettings {
public:
    // "Velmora.Ini" in the current directory, fixed at construction. When the
    // environment names a file in VELMORA_SETTINGS_FILE that file is used
    // instead, so tests and side-by-side stations can keep apart.
    CSettings();
    // Any full path (tests).
    explicit CSettings(std::string path) : m_path(std::move(path)) {}

    // When the working directory cannot be read, the path is the bare file name, with no directory
    // part.
    const std::string& GetPath() const { return m_path; }
    // Removes what writes cut short by a kill left beside the file: the
    // temporaries of processes that no longer run. Once, at start-up.
    int RemoveStaleTemporaries() const;

    // The four primitives.
    int ReadInt(const char* section, const char* key, int defaultValue) const;
    // ReadInt held to [low, high]: for keys the program computes with, so that
    // no hand-edited value can overflow what is made of it.
    int ReadIntInRange(const char* section, const char* key, int defaultValue, int low, int high) const;
    // Clears out, reads into a heap buffer of size bytes (1 when size is 0), and assigns as many
    // characters as the profile call reports. A longer value comes back cut to size − 1
    // characters, and a missing key gives defaultValue. If the buffer cannot be allocated, the
    // result is an empty string.
    std::string& ReadString(const char* section, const char* key, const char* defaultValue, std::string& out,
                            unsigned size) const;
    // Formats in decimal and passes the text to WriteString; 16 bytes hold the longest int,
    // -2147483648, with its terminator.
    void WriteInt(const char* section, const char* key, int value) const;
    void WriteString(const char* section, const char* key, const char* text) const;

    // Scrambles `length` bytes of `src` into `dest` and terminates it; the
    // same call undoes it. `dest` holds length + 1 bytes.
    static void ScramblePassword(char* dest, const char* src, unsigned length);

    // A 200-character value written by a setter reads back as its first 120 characters through any
    // getter using this limit.
    static constexpr unsigned kStringBufferBytes = 121;  // at most 120 characters
    // Only the MSN getter uses this limit.
    static constexpr unsigned kMsnBufferBytes = 20;      // at most 19 characters
    // SetSocksPassword keeps at most 123 characters, which with the terminator is exactly what
    // GetSocksPassword reads back under this limit.
    static constexpr unsigned kPasswordBufferBytes = 124;
    // ScramblePassword XORs every byte with this constant, so the same call both scrambles and
    // unscrambles.
    static constexpr char kScrambleByte = 0x1F;

    // Ranges of the keys the program computes with.
    static constexpr int kMaxControllerIndex = 126;  // CAPI numbers controllers 1 to 127
    static constexpr int kMaxDialDelayMs = 600'000;  // below 100 the value counts seconds
    // All four BlockTime getters (ASIO, CoreAudio, Play, Rec) clamp to [0, this].
    static constexpr int kMaxBlockTimeMs = 1000;
    // The Play, Rec and Library level getters clamp to [-this, this].
    static constexpr int kMaxLevel = 100;            // tenths of the gain law's exponent: e^10

    // Keys with rules of their own.
    int GetAudioInterface() const;  // an AudioInterface; falls back on the older "UseASIO"
    // Writes only the newer key. Any nonzero Interface stops the getter from looking at UseASIO,
    // and writing 0 hands the choice back to UseASIO.
    void SetAudioInterface(int value) const { WriteInt("Audio", "Interface", value); }
    // Keeps the low 16 bits, so 70000 is stored as 4464 and -1 as 65535. The getter applies no
    // mask to a hand-edited value.
    void SetSocksPortNumber(int value) const { WriteInt("Socks", "PortNumber", value & 0xFFFF); }
    // Same 16-bit mask as the SOCKS port.
    void SetTCPPortNumber(int value) const { WriteInt("TCP", "PortNumber", value & 0xFFFF); }
    std::string& GetSocksPassword(std::string& out) const;
    // Returns a copy of what the out-parameter form fills. Every string getter in the class comes
    // in this pair.
    std::string GetSocksPassword() const {
        std::string s;
        return GetSocksPassword(s);
    }
    // A null text is stored as an empty password. Scrambling happens before any quoting, so the
    // quotes stay readable in the file.
    void SetSocksPassword(const char* text) const;
    // The key is MSN- followed by the channel number, so channel 1 uses MSN-1 in [ISDN].
    std::string& GetISDNMSN(int channel, std::string& out) const;
    std::string GetISDNMSN(int channel) const {
        std::string s;
        return GetISDNMSN(channel, s);
    }
    void SetISDNMSN(int channel, const char* text) const;
    // Each index makes its own key, so index 0 is Mp2Number-0 in [MiniISDN].
    std::string& GetMiniISDNMp2Number(int index, std::string& out) const;
    std::string GetMiniISDNMp2Number(int index) const {
        std::string s;
        return GetMiniISDNMp2Number(index, s);
    }
    void SetMiniISDNMp2Number(int index, const char* text) const;

    // [ARIP]
    int GetARIPPortNumber() const { return ReadInt("ARIP", "PortNumber", 0); }

    // [Socks]
    int GetSocksEnable() const { return ReadInt("Socks", "Enable", 0); }
    void SetSocksEnable(int value) const { WriteInt("Socks", "Enable", value); }
    // Defaults to 4 when the key is missing. Enable and NeedLogin default to 0.
    int GetSocksVersion() const { return ReadInt("Socks", "Version", 4); }
    void SetSocksVersion(int value) const { WriteInt("Socks", "Version", value); }
    std::string& GetSocksAddress(std::string& out) const {
        return ReadString("Socks", "Address", "", out, kStringBufferBytes);
    }
    std::string GetSocksAddress() const {
        std::string s;
        return GetSocksAddress(s);
    }
    void SetSocksAddress(const char* text) const { WriteString("Socks", "Address", text); }
    // Defaults to 1080 when missing. A hand-edited value is returned as stored, without the mask
    // the setter applies.
    int GetSocksPortNumber() const { return ReadInt("Socks", "PortNumber", 1080); }
    int GetSocksNeedLogin() const { return ReadInt("Socks", "NeedLogin", 0); }
    void SetSocksNeedLogin(int value) const { WriteInt("Socks", "NeedLogin", value); }
    std::string& GetSocksUsername(std::string& out) const {
        return ReadString("Socks", "Username", "", out, kStringBufferBytes);
    }
    std::string GetSocksUsername() const {
        std::string s;
        return GetSocksUsername(s);
    }
    void SetSocksUsername(const char* text) const { WriteString("Socks", "Username", text); }

    // [TCP]
    std::string& GetTCPSelection(std::string& out) const {
        return ReadString("TCP", "Selection", "", out, kStringBufferBytes);
    }
    std::string GetTCPSelection() const {
        std::string s;
        return GetTCPSelection(s);
    }
    void SetTCPSelection(const char* text) const { WriteString("TCP", "Selection", text); }
    // Defaults to 10240 and is read unclamped; the UDP buffer size has the same default.
    int GetTCPBufferSize() const { return ReadInt("TCP", "BufferSize", 10240); }
    // Defaults to 5003 when missing.
    int GetTCPPortNumber() const { return ReadInt("TCP", "PortNumber", 5003); }
    int GetTCPLastBuffering() const { return ReadInt("TCP", "LastBuffering", 0); }
    void SetTCPLastBuffering(int value) const { WriteInt("TCP", "LastBuffering", value); }
    // Defaults of the Last… group: coding type 64, rate 128000, sample rate 48000 and device mode
    // 20.
    int GetTCPLastCodingType() const { return ReadInt("TCP", "LastCodingType", 64); }
    void SetTCPLastCodingType(int value) const { WriteInt("TCP", "LastCodingType", value); }
    int GetTCPLastCodingRate() const { return ReadInt("TCP", "LastCodingRate", 128000); }
    void SetTCPLastCodingRate(int value) const { WriteInt("TCP", "LastCodingRate", value); }
    int GetTCPLastSamplerate() const { return ReadInt("TCP", "LastSamplerate", 48000); }
    void SetTCPLastSamplerate(int value) const { WriteInt("TCP", "LastSamplerate", value); }
    int GetTCPLastDeviceMode() const { return ReadInt("TCP", "LastDeviceMode", 20); }
    void SetTCPLastDeviceMode(int value) const { WriteInt("TCP", "LastDeviceMode", value); }
    // AnswerAcceptCalls and AnswerAcceptSameSettings default to 1. The Answer coding keys are
    // spelled with a hyphen, as Answer-CodingType, unlike the Last… keys.
    int GetTCPAnswerAcceptCalls() const { return ReadInt("TCP", "AnswerAcceptCalls", 1); }
    void SetTCPAnswerAcceptCalls(int value) const { WriteInt("TCP", "AnswerAcceptCalls", value); }
    int GetTCPAnswerSameSettings() const { return ReadInt("TCP", "AnswerSameSettings", 1); }
    void SetTCPAnswerSameSettings(int value) const { WriteInt("TCP", "AnswerSameSettings", value); }
    // The Answer-… defaults repeat the Last… defaults: 64, 128000, 48000 and 20.
    int GetTCPAnswerCodingType() const { return ReadInt("TCP", "Answer-CodingType", 64); }
    void SetTCPAnswerCodingType(int value) const { WriteInt("TCP", "Answer-CodingType", value); }
    int GetTCPAnswerCodingRate() const { return ReadInt("TCP", "Answer-CodingRate", 128000); }
    void SetTCPAnswerCodingRate(int value) const { WriteInt("TCP", "Answer-CodingRate", value); }
    int GetTCPAnswerSamplerate() const { return ReadInt("TCP", "Answer-Samplerate", 48000); }
    void SetTCPAnswerSamplerate(int value) const { WriteInt("TCP", "Answer-Samplerate", value); }
    int GetTCPAnswerDeviceMode() const { return ReadInt("TCP", "Answer-DeviceMode", 20); }
    void SetTCPAnswerDeviceMode(int value) const { WriteInt("TCP", "Answer-DeviceMode", value); }

    // [UDP]
    std::string& GetUDPSelection(std::string& out) const {
        // [UDP] has the same Last… defaults as [TCP] but is its own section, so writing one
        // protocol's keys leaves the other's unchanged.
        return ReadString("UDP", "Selection", "", out, kStringBufferBytes);
    }
    std::string GetUDPSelection() const {
        std::string s;
        return GetUDPSelection(s);
    }
    void SetUDPSelection(const char* text) const { WriteString("UDP", "Selection", text); }
    int GetUDPBufferSize() const { return ReadInt("UDP", "BufferSize", 10240); }
    int GetUDPLastBuffering() const { return ReadInt("UDP", "LastBuffering", 0); }
    void SetUDPLastBuffering(int value) const { WriteInt("UDP", "LastBuffering", value); }
    int GetUDPLastCodingType() const { return ReadInt("UDP", "LastCodingType", 64); }
    void SetUDPLastCodingType(int value) const { WriteInt("UDP", "LastCodingType", value); }
    int GetUDPLastCodingRate() const { return ReadInt("UDP", "LastCodingRate", 128000); }
    void SetUDPLastCodingRate(int value) const { WriteInt("UDP", "LastCodingRate", value); }
    int GetUDPLastSamplerate() const { return ReadInt("UDP", "LastSamplerate", 48000); }
    void SetUDPLastSamplerate(int value) const { WriteInt("UDP", "LastSamplerate", value); }
    int GetUDPLastDeviceMode() const { return ReadInt("UDP", "LastDeviceMode", 20); }
    void SetUDPLastDeviceMode(int value) const { WriteInt("UDP", "LastDeviceMode", value); }
    void SetUDPAnswerAcceptCalls(int value) const { WriteInt("UDP", "AnswerAcceptCalls", value); }
    void SetUDPAnswerSameSettings(int value) const { WriteInt("UDP", "AnswerSameSettings", value); }
    void SetUDPAnswerCodingType(int value) const { WriteInt("UDP", "Answer-CodingType", value); }
    void SetUDPAnswerCodingRate(int value) const { WriteInt("UDP", "Answer-CodingRate", value); }
    void SetUDPAnswerSamplerate(int value) const { WriteInt("UDP", "Answer-Samplerate", value); }
    void SetUDPAnswerDeviceMode(int value) const { WriteInt("UDP", "Answer-DeviceMode", value); }

    // [ISDN]
    int GetISDNDialDelay() const { return ReadIntInRange("ISDN", "DialDelay", 1, 0, kMaxDialDelayMs); }
    // Clamped to [0, 126] with default 0, so a stored 200 reads as 126.
    int GetISDNController() const { return ReadIntInRange("ISDN", "Controller", 0, 0, kMaxControllerIndex); }
    // SynchroStart defaults to 4, and EnableTwoChannelG722 to 0. Both are read unclamped.
    int GetISDNSynchroStart() const { return ReadInt("ISDN", "SynchroStart", 4); }
    int GetISDNEnableTwoChannelG722() const { return ReadInt("ISDN", "EnableTwoChannelG722", 0); }
    int GetISDNSupported() const { return ReadInt("ISDN", "Supported", 1); }
    void SetISDNSupported(int value) const { WriteInt("ISDN", "Supported", value); }
    // Defaults to 2, and Supported above defaults to 1.
    int GetISDNG711Type() const { return ReadInt("ISDN", "G711Type", 2); }
    void SetISDNG711Type(int value) const { WriteInt("ISDN", "G711Type", value); }
    std::string& GetISDNSelection(std::string& out) const {
        return ReadString("ISDN", "Selection", "", out, kStringBufferBytes);
    }
    std::string GetISDNSelection() const {
        std::string s;
        return GetISDNSelection(s);
    }
    void SetISDNSelection(const char* text) const { WriteString("ISDN", "Selection", text); }
    // ISDN's Last… defaults differ from TCP and UDP: coding type 32, rate 64000 and device mode
    // 10, while the sample rate is the same 48000.
    int GetISDNLastCodingType() const { return ReadInt("ISDN", "LastCodingType", 32); }
    void SetISDNLastCodingType(int value) const { WriteInt("ISDN", "LastCodingType", value); }
    int GetISDNLastCodingRate() const { return ReadInt("ISDN", "LastCodingRate", 64000); }
    void SetISDNLastCodingRate(int value) const { WriteInt("ISDN", "LastCodingRate", value); }
    int GetISDNLastSamplerate() const { return ReadInt("ISDN", "LastSamplerate", 48000); }
    void SetISDNLastSamplerate(int value) const { WriteInt("ISDN", "LastSamplerate", value); }
    int GetISDNLastDeviceMode() const { return ReadInt("ISDN", "LastDeviceMode", 10); }
    void SetISDNLastDeviceMode(int value) const { WriteInt("ISDN", "LastDeviceMode", value); }
    int GetISDNAnswerAcceptCalls() const { return ReadInt("ISDN", "AnswerAcceptCalls", 1); }
    void SetISDNAnswerAcceptCalls(int value) const { WriteInt("ISDN", "AnswerAcceptCalls", value); }
    int GetISDNAnswerAcceptVoice() const { return ReadInt("ISDN", "AnswerAcceptVoice", 1); }
    void SetISDNAnswerAcceptVoice(int value) const { WriteInt("ISDN", "AnswerAcceptVoice", value); }
    // The Answer-… keys here default to -1, not to concrete values as in [TCP].
    int GetISDNAnswerCodingType() const { return ReadInt("ISDN", "Answer-CodingType", -1); }
    void SetISDNAnswerCodingType(int value) const { WriteInt("ISDN", "Answer-CodingType", value); }
    int GetISDNAnswerSamplerate() const { return ReadInt("ISDN", "Answer-Samplerate", -1); }
    void SetISDNAnswerSamplerate(int value) const { WriteInt("ISDN", "Answer-Samplerate", value); }
    int GetISDNAnswerDeviceMode() const { return ReadInt("ISDN", "Answer-DeviceMode", -1); }
    void SetISDNAnswerDeviceMode(int value) const { WriteInt("ISDN", "Answer-DeviceMode", value); }

    // [Audio]
    int GetAudioEnableSRC() const { return ReadInt("Audio", "EnableSRC", 1); }
    void SetAudioEnableSRC(int value) const { WriteInt("Audio", "EnableSRC", value); }
    int GetAudioMp2Processing() const { return ReadInt("Audio", "Mp2Processing", 1); }
    void SetAudioMp2Processing(int value) const { WriteInt("Audio", "Mp2Processing", value); }
    int GetAudioMp3Processing() const { return ReadInt("Audio", "Mp3Processing", 0); }
    void SetAudioMp3Processing(int value) const { WriteInt("Audio", "Mp3Processing", value); }

    // [ASIO]
    int GetASIOBlockTime() const { return ReadIntInRange("ASIO", "BlockTime", 4, 0, kMaxBlockTimeMs); }
    void SetASIOBlockTime(int value) const { WriteInt("ASIO", "BlockTime", value); }
    int GetASIOCard() const { return ReadInt("ASIO", "Card", 0); }
    void SetASIOCard(int value) const { WriteInt("ASIO", "Card", value); }
    int GetASIOOutput() const { return ReadInt("ASIO", "Output", 0); }
    void SetASIOOutput(int value) const { WriteInt("ASIO", "Output", value); }
    int GetASIOInput() const { return ReadInt("ASIO", "Input", 0); }
    void SetASIOInput(int value) const { WriteInt("ASIO", "Input", value); }

    // [CoreAudio]
    int GetCoreAudioBlockTime() const { return ReadIntInRange("CoreAudio", "BlockTime", 3, 0, kMaxBlockTimeMs); }
    void SetCoreAudioBlockTime(int value) const { WriteInt("CoreAudio", "BlockTime", value); }
    int GetCoreAudioInput() const { return ReadInt("CoreAudio", "Input", -1); }
    void SetCoreAudioInput(int value) const { WriteInt("CoreAudio", "Input", value); }
    int GetCoreAudioOutput() const { return ReadInt("CoreAudio", "Output", -1); }
    void SetCoreAudioOutput(int value) const { WriteInt("CoreAudio", "Output", value); }

    // [Play]
    int GetPlayBlockTime() const { return ReadIntInRange("Play", "BlockTime", 10, 0, kMaxBlockTimeMs); }
    void SetPlayBlockTime(int value) const { WriteInt("Play", "BlockTime", value); }
    int GetPlayCard() const { return ReadInt("Play", "Card", 0); }
    void SetPlayCard(int value) const { WriteInt("Play", "Card", value); }
    // Clamped to [-100, 100], so a stored 250 reads as 100 and -300 as -100.
    int GetPlayLevel() const { return ReadIntInRange("Play", "Level", 0, -kMaxLevel, kMaxLevel); }
    void SetPlayLevel(int value) const { WriteInt("Play", "Level", value); }

    // [Rec]
    int GetRecNumBlocks() const { return ReadInt("Rec", "NumBlocks", 10); }
    int GetRecBlockTime() const { return ReadIntInRange("Rec", "BlockTime", 10, 0, kMaxBlockTimeMs); }
    void SetRecBlockTime(int value) const { WriteInt("Rec", "BlockTime", value); }
    int GetRecCard() const { return ReadInt("Rec", "Card", 0); }
    void SetRecCard(int value) const { WriteInt("Rec", "Card", value); }
    int GetRecInput() const { return ReadInt("Rec", "Input", 0); }
    void SetRecInput(int value) const { WriteInt("Rec", "Input", value); }
    // Same [-100, 100] clamp as the play level. MonoMix below defaults to 0.
    int GetRecLevel() const { return ReadIntInRange("Rec", "Level", 0, -kMaxLevel, kMaxLevel); }
    int GetRecMonoMix() const { return ReadInt("Rec", "MonoMix", 0); }

    // [Library]
    std::string& GetLibraryAudioLocation(std::string& out) const {
        // Defaults to the two characters dot and backslash.
        return ReadString("Library", "AudioLocation", ".\\", out, kStringBufferBytes);
    }
    std::string GetLibraryAudioLocation() const {
        std::string s;
        return GetLibraryAudioLocation(s);
    }
    void SetLibraryAudioLocation(const char* text) const { WriteString("Library", "AudioLocation", text); }
    std::string& GetLibraryLocation(std::string& out) const {
        // Defaults to the text Library when the key is missing.
        return ReadString("Library", "Location", "Library", out, kStringBufferBytes);
    }
    std::string GetLibraryLocation() const {
        std::string s;
        return GetLibraryLocation(s);
    }
    void SetLibraryLocation(const char* text) const { WriteString("Library", "Location", text); }
    int GetLibrarySelection() const { return ReadInt("Library", "Selection", 0); }
    void SetLibrarySelection(int value) const { WriteInt("Library", "Selection", value); }
    // Clamped to [-100, 100] like the other levels. Selection and MicOn default to 0.
    int GetLibraryLevel() const { return ReadIntInRange("Library", "Level", 0, -kMaxLevel, kMaxLevel); }
    void SetLibraryLevel(int value) const { WriteInt("Library", "Level", value); }
    int GetLibraryMicOn() const { return ReadInt("Library", "MicOn", 0); }
    void SetLibraryMicOn(int value) const { WriteInt("Library", "MicOn", value); }

    // [MiniISDN]
    int GetMiniISDNEnabled() const { return ReadInt("MiniISDN", "Enabled", 0); }
    // G711Number and G722Number share the 120-character limit. Enabled above defaults to 0.
    std::string& GetMiniISDNG711Number(std::string& out) const {
        return ReadString("MiniISDN", "G711Number", "", out, kStringBufferBytes);
    }
    std::string GetMiniISDNG711Number() const {
        std::string s;
        return GetMiniISDNG711Number(s);
    }
    void SetMiniISDNG711Number(const char* text) const { WriteString("MiniISDN", "G711Number", text); }
    std::string& GetMiniISDNG722Number(std::string& out) const {
        return ReadString("MiniISDN", "G722Number", "", out, kStringBufferBytes);
    }
    std::string GetMiniISDNG722Number() const {
        std::string s;
        return GetMiniISDNG722Number(s);
    }
    void SetMiniISDNG722Number(const char* text) const { WriteString("MiniISDN", "G722Number", text); }

    // [Vista]
    int GetVistaDisableWAVE() const { return ReadInt("Vista", "DisableWAVE", 1); }

    // [Main]
    int GetMainNoSplash() const { return ReadInt("Main", "NoSplash", 0); }
    // Like every other [Main] integer, it is read as stored, with no clamp.
    int GetMainStartDelay() const { return ReadInt("Main", "StartDelay", 0); }
    int GetMainAutoDial() const { return ReadInt("Main", "AutoDial", 0); }
    void SetMainAutoDial(int value) const { WriteInt("Main", "AutoDial", value); }
    int GetMainAutoDialType() const { return ReadInt("Main", "AutoDialType", 0); }
    void SetMainAutoDialType(int value) const { WriteInt("Main", "AutoDialType", value); }
    // AutoDialName defaults to empty, and AutoDial and AutoDialType default to 0.
    std::string& GetMainAutoDialName(std::string& out) const {
        return ReadString("Main", "AutoDialName", "", out, kStringBufferBytes);
    }
    std::string GetMainAutoDialName() const {
        std::string s;
        return GetMainAutoDialName(s);
    }
    void SetMainAutoDialName(const char* text) const { WriteString("Main", "AutoDialName", text); }
    std::string& GetMainLanguage(std::string& out) const {
        return ReadString("Main", "Language", "", out, kStringBufferBytes);
    }
    std::string GetMainLanguage() const {
        std::string s;
        return GetMainLanguage(s);
    }
    void SetMainLanguage(const char* text) const { WriteString("Main", "Language", text); }
    // Defaults to -1 when the key is missing.
    int GetMainFastCPU() const { return ReadInt("Main", "FastCPU", -1); }
    void SetMainFastCPU(int value) const { WriteInt("Main", "FastCPU", value); }
    int GetMainLibrary() const { return ReadInt("Main", "Library", 0); }
    void SetMainLibrary(int value) const { WriteInt("Main", "Library", value); }
    std::string& GetMainIDString(std::string& out) const {
        return ReadString("Main", "IDString", "", out, kStringBufferBytes);
    }
    std::string GetMainIDString() const {
        std::string s;
        return GetMainIDString(s);
    }
    void SetMainIDString(const char* text) const { WriteString("Main", "IDString", text); }
    // The default is a bare file name with no directory part.
    std::string& GetMainPhoneFile(std::string& out) const {
        return ReadString("Main", "PhoneFile", "My Phonebook.Pb", out, kStringBufferBytes);
    }
    std::string GetMainPhoneFile() const {
        std::string s;
        return GetMainPhoneFile(s);
    }
    void SetMainPhoneFile(const char* text) const { WriteString("Main", "PhoneFile", text); }
    int GetMainPage() const { return ReadInt("Main", "Page", 0); }
    void SetMainPage(int value) const { WriteInt("Main", "Page", value); }
    // Both window positions default to 100.
    int GetMainXPos() const { return ReadInt("Main", "XPos", 100); }
    void SetMainXPos(int value) const { WriteInt("Main", "XPos", value); }
    int GetMainYPos() const { return ReadInt("Main", "YPos", 100); }
    void SetMainYPos(int value) const { WriteInt("Main", "YPos", value); }
    int GetMainOnTop() const { return ReadInt("Main", "OnTop", 0); }
    void SetMainOnTop(int value) const { WriteInt("Main", "OnTop", value); }
    // The class has no setter for this key, and it falls back to a fixed default class name.
    std::string& GetMainWinClass(std::string& out) const {
        return ReadString("Main", "WinClass", "VelmoraClass", out, kStringBufferBytes);
    }
    std::string GetMainWinClass() const {
        std::string s;
        return GetMainWinClass(s);
    }

    // [Options]
    int GetOptionsTrace() const { return ReadInt("Options", "Trace", 0); }
    // Trace and Debug default to 0; the only [Options] keys this class writes are the two
    // positions below.
    int GetOptionsDebug() const { return ReadInt("Options", "Debug", 0); }
    void SetOptionsXPos(int value) const { WriteInt("Options", "XPos", value); }
    void SetOptionsYPos(int value) const { WriteInt("Options", "YPos", value); }

private:
    // Set by a constructor and never changed, since every other member is const or static.
    std::string m_path;
};

/*
 * Builds the strings a phonebook page shows in its panels. SelectionTextsOf describes the selected
 * entry, ConnectionLinesOf the running connection, and RemoteNameLine the peer's name. Every label
 * comes from translator section kLabels with an English wording passed along. Fixed-size char
 * fields are cut to their text by Field. PageTraitsOf(kind) picks one of three layouts: dialling
 * kinds show numbers, one-way kinds show a direction and an activity, and the rest show an
 * address, a port and the connection type.
 */
#include "ui/pages/PageTexts.h"

#include <cstdio>
#include <cstring>

#include "common/Codes.h"
#include "common/Phonebook.h"
#include "common/Translator.h"
#include "ui/StatusTexts.h"
#include "ui/pages/PageTraits.h"

namespace {

constexpr int kLabels = 2;

// Reads line `line` of section kLabels, passing `text` as the English wording.
std::string Label(const CTranslator& t, int line, const char* text) { return t.GetSectionText(kLabels, line, text); }

// strnlen stops at `size`, so a buffer filled to its last byte with no terminating NUL still
// yields exactly `size` characters and is never read past.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The connection type after the port: "Type 1", "Type 3, reliable", "Type 3, 1.5s".
std::string TypeText(const CTranslator& t, const ConnectionInfo& c, bool fixedBuffer) {
    switch (c.connectionType) {
    case CONNTYPE_1:
        return Label(t, 16, "Type 1");
    case CONNTYPE_2:
        return Label(t, 17, "Type 2");
    case CONNTYPE_3:
        if (c.bufferingMode == BUFMODE_MEASURE_RELIABLE) return Label(t, 18, "Type 3, reliable");
        if (c.bufferingMode == BUFMODE_MEASURE_DELAY) return Label(t, 19, "Type 3, low delay");
        if (c.bufferingMode == BUFMODE_FIXED && fixedBuffer) {
            char seconds[32];
            // The buffer is in milliseconds and is shown in seconds with one decimal. For example,
            // 1500 ms gives " 1.5s", which is appended to "Type 3," to make "Type 3, 1.5s".
            std::snprintf(seconds, sizeof(seconds), " %.1fs", c.bufferMs * 0.001);
            return Label(t, 20, "Type 3,") + seconds;
        }
        // Fixed buffering with fixedBuffer false (the one-way receive line), or any other
        // buffering mode, gives an empty type, so the line reads only "port - ".
        return "";
    default:
        return "";
    }
}

}  // namespace

SelectionTexts SelectionTextsOf(const CTranslator& t, int kind, const PhonebookEntry& e) {
    SelectionTexts s;
    const ConnectionInfo& c = e.connection;
    s.name = Field(e.name, sizeof(e.name));
    s.icon = PhonebookImageOfDirection(e.format.direction);
    const std::string autoText = e.autoReconnect ? "Auto" : "";
    const PageTraits& page = PageTraitsOf(kind);
    if (page.dialsNumbers) {
        s.first = Field(c.isdn.number1, sizeof(c.isdn.number1));
        // The second number is shown only when the bit rate is not 64000. An entry at 64000 leaves
        // `second` empty, while one at 128000 shows both numbers.
        if (e.format.bitRate != 64000) s.second = Field(c.isdn.number2, sizeof(c.isdn.number2));
        s.format = FormatAudioFormat(e.format);
        s.autoReconnect = autoText;
        return s;
    }
    s.first = Field(c.address, sizeof(c.address));
    const std::string port = std::to_string(c.port) + " - ";
    if (page.oneWay) {
        // On a one-way page the flag set means this entry transmits. Icons 1 and 2 pick the second
        // and third dots of the page's image list.
        if (c.flag) {
            s.icon = 1;
            // A single hop takes the singular line; any other count is formatted, so hops 4 gives
            // "5004 - Max 4 routers" for port 5004.
            s.second = port + (c.hops == 1 ? Label(t, 21, "Max 1 router")
                                           : t.FormatSectionText(kLabels, 22, "Max %d routers", c.hops));
            s.direction = Label(t, 4, "Transmit");
            s.activity = Label(t, 2, "Transmitting");
            s.format = FormatAudioFormat(e.format);
        } else {
            s.icon = 2;
            // Receiving passes fixedBuffer false, so a fixed buffer shows no seconds here.
            s.second = port + TypeText(t, c, false);
            s.direction = Label(t, 3, "Receive");
            s.activity = Label(t, 1, "Receiving");
        }
        return s;
    }
    s.second = port + TypeText(t, c, true);
    s.format = FormatAudioFormat(e.format);
    s.autoReconnect = autoText;
    return s;
}

// When the kind is not available, only the first line is set, to the error section's not-available
// text, and the second stays empty. A null info leaves just the labels.
ConnectionLines ConnectionLinesOf(const CTranslator& t, int kind, bool available, const ConnectionInfo* info) {
    ConnectionLines lines;
    const PageTraits& page = PageTraitsOf(kind);
    if (!available) {
        lines.first = t.GetSectionText(CTranslator::kErrorSection, page.notAvailableLine, page.notAvailableText);
        return lines;
    }
    if (page.dialsNumbers) {
        lines.first = Label(t, 11, "Line 1:") + " ";
        lines.second = Label(t, 12, "Line 2:") + " ";
        if (info) {
            lines.first += Field(info->isdn.number1, sizeof(info->isdn.number1));
            lines.second += Field(info->isdn.number2, sizeof(info->isdn.number2));
        }
        return lines;
    }
    lines.first = Label(t, 13, "Addr:") + " ";
    // The port label has no trailing space, because the space comes with the port. Without info
    // the line is just "Port:".
    lines.second = Label(t, 14, "Port:");
    if (info) {
        lines.first += Field(info->address, sizeof(info->address));
        lines.second += " " + std::to_string(info->port);
    }
    return lines;
}

std::string RemoteNameLine(const CTranslator& t, const char* name) {
    // A null or empty name gives an empty line rather than a bare "Name:" label.
    if (!name || !name[0]) return "";
    return Label(t, 15, "Name:") + " " + name;
}

/*
 * Checks UTF-8 well-formedness and converts single-byte code page text to UTF-8, one byte to one
 * code point through the control table or Latin-1.
 */
#include "common/AnsiText.h"

namespace {

// Code points of bytes 0x80 to 0x9F; the rest of the upper half is Latin-1.
constexpr uint16_t kUpperControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// At most three bytes are written, which is enough because AnsiToUtf8 passes code points no higher
// than 0x2122. For example, 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

bool IsValidUtf8(const uint8_t* text, size_t size) {
    size_t p = 0;
    while (p < size) {
        const uint8_t b = text[p];
        if (b < 0x80) {
            ++p;
            continue;
        }
        int more;
        uint32_t cp;
        uint32_t least;
        if ((b & 0xE0) == 0xC0) {
            more = 1, cp = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2, cp = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3, cp = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // All more continuation bytes must follow p, so size - p must exceed more.
        if (size - p <= static_cast<size_t>(more)) return false;
        for (int i = 1; i <= more; ++i) {
            const uint8_t c = text[p + static_cast<size_t>(i)];
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // least rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += static_cast<size_t>(more) + 1;
    }
    return true;
}

std::string AnsiToUtf8(const uint8_t* text, size_t size) {
    std::string out;
    out.reserve(size + size / 4);
    for (size_t p = 0; p < size; ++p) {
        const uint8_t b = text[p];
        // Bytes 0xA0 and up keep their value as the code point.
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kUpperControls[b - 0x80] : b);
    }
    return out;
}

#include "common/FormatArguments.h"

#include <cstring>

namespace {

constexpr int kMaxNumberDigits = 3;  // "%999d" at most: a text, never a memory hog

// Skips a run of digits; false when it is longer than we allow.
bool SkipNumber(const char*& p) {
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        ++p;
        if (++digits > kMaxNumberDigits) return false;
    }
    return true;
}

// A width or a precision: digits, or '*' taking an int.
bool SkipAmount(const char*& p, std::string& arguments) {
    if (*p == '*') {
        ++p;
        arguments += 'i';
        return true;
    }
    return SkipNumber(p);
}

// The length modifier as it changes the argument: "" (none), "h", "hh", "l",
// "ll", "j", "z", "t" or "L".
std::string LengthOf(const char*& p) {
    if ((p[0] == 'h' && p[1] == 'h') || (p[0] == 'l' && p[1] == 'l')) {
        const std::string length(p, 2);
        p += 2;
        return length;
    }
    if (*p && std::strchr("hljztL", *p)) return std::string(1, *p++);
    return std::string();
}

// One conversion after its '%'; false for one we never use.
bool TakeConversion(const char*& p, std::string& arguments) {
    if (*p == '%') {
        ++p;
        return true;
    }
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    if (!SkipAmount(p, arguments)) return false;
    if (*p == '$') return false;  // numbered arguments
    if (*p == '.') {
        ++p;
        if (!SkipAmount(p, arguments)) return false;
    }
    const std::string length = LengthOf(p);
    const char conversion = *p;
    if (!conversion) return false;
    ++p;
    if (std::strchr("diouxXc", conversion)) {
        if (length == "L") return false;
        // 'h' and "hh" are promoted to int: only the longer kinds differ.
        arguments += (length == "h" || length == "hh") ? std::string() : length;
        arguments += 'i';
        return true;
    }
    if (std::strchr("fFeEgGaA", conversion)) {
        if (length.empty() || length == "l") return arguments += 'f', true;
        if (length == "L") return arguments += 'F', true;
        return false;
    }
    if (conversion == 's' && length.empty()) return arguments += 's', true;
    if (conversion == 's' && length == "l") return arguments += 'S', true;
    if (conversion == 'p' && length.empty()) return arguments += 'p', true;
    return false;  // "%n" writes through its argument; the rest we never write
}

}  // namespace

bool FormatArgumentsOf(const char* format, std::string& arguments) {
    arguments.clear();
    if (!format) return false;
    for (const char* p = format; *p;) {
        if (*p++ != '%') continue;
        if (!TakeConversion(p, arguments)) return false;
    }
    return true;
}

bool TakesSameArguments(const char* candidate, const char* original) {
    std::string taken, wanted;
    return FormatArgumentsOf(candidate, taken) && FormatArgumentsOf(original, wanted) && taken == wanted;
}

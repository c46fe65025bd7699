#pragma once
// Texts written on a Western European Windows machine are in code page 1252;
// everything inside the program is UTF-8. Any thread.
#include <cstddef>
#include <cstdint>
#include <string>

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool IsValidUtf8(const uint8_t* text, size_t size);

// The code page 1252 text as UTF-8. The five bytes the code page leaves
// unassigned become the C1 controls of the same value, as Windows reads them.
std::string AnsiToUtf8(const uint8_t* text, size_t size);

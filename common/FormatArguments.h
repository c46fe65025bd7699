#pragma once
// What a printf format asks of its arguments, so that a format read from a
// file (a translated text) is used only when it takes exactly what its
// English original takes. Any thread.
#include <string>

// The arguments `format` takes, one letter each in order: 'i' int (with its
// length before it: "hi", "li", ...), 'f' double, 'F' long double, 's' text,
// 'S' wide text, 'p' pointer; a '*' width or precision takes an int. False
// for a format we never use whatever it takes: "%n", numbered arguments, a
// width or precision of more than three digits, or a conversion that is not
// finished or not known.
bool FormatArgumentsOf(const char* format, std::string& arguments);

// True when `candidate` is a format we use and takes what `original` takes.
bool TakesSameArguments(const char* candidate, const char* original);

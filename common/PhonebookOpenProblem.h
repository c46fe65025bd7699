#pragma once
// Why a phonebook file could not be opened for reading.
enum class PhonebookOpenProblem { kNone, kCannotOpen, kNotRegular, kTooLarge, kNotAPhonebook };

#pragma once
// The exchange's configuration file, one statement a line ('#' comments):
//   controller <number> <B-channels> <MSN>...   a card with its own numbers
//   noanswer <ms>                                how long a call may ring
//   manufacturer <text>                          what the cards report as their maker
#include <string>
#include <vector>

struct ExchangeController {
    int number = 0;
    int channels = 0;
    std::vector<std::string> msns;
};

struct ExchangeConfig {
    std::vector<ExchangeController> controllers;
    int noAnswerMs = 6000;
    // Empty: the cards name no maker, and the program's card check has nothing to judge.
    std::string manufacturer;
};

// False, with the line in error, when the file cannot be read or a line
// is malformed.
bool LoadExchangeConfig(const std::string& path, ExchangeConfig* config, std::string* error);

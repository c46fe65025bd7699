/*
 * Parses the exchange's configuration file into an ExchangeConfig, one statement per line, and
 * stops at the first line it cannot use. Text after '#' is cut off, blank lines are skipped, and
 * the first word picks the statement. An unknown keyword leaves ok false, so it fails the load
 * just as a malformed line does. The config is reset to defaults before reading, and a file that
 * names no controller is refused.
 */
#include "platform/exchange/ExchangeConfig.h"

#include <fstream>
#include <sstream>

namespace {
// Accepts 1 to 30 decimal digits and nothing else: "3411" passes, while "" and "34-11" fail.
bool AllDigits(const std::string& s) {
    if (s.empty() || s.size() > 30) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}
}  // namespace

bool LoadExchangeConfig(const std::string& path, ExchangeConfig* config, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    *config = ExchangeConfig();
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword)) continue;
        bool ok = false;
        if (keyword == "controller") {
            ExchangeController c;
            // "controller 1 2 3411" gives number 1, two B-channels and MSN 3411. The number must
            // be 1..127 and the channel count 1, 2 or 30, and MSNs may be absent.
            ok = static_cast<bool>(words >> c.number >> c.channels) && c.number >= 1 && c.number <= 127 &&
                 (c.channels == 1 || c.channels == 2 || c.channels == 30);
            for (std::string msn; ok && words >> msn;) {
                ok = AllDigits(msn);
                c.msns.push_back(msn);
            }
            // A number already used by an earlier controller fails this line.
            for (const ExchangeController& other : config->controllers) ok = ok && other.number != c.number;
            if (ok) config->controllers.push_back(c);
        } else if (keyword == "manufacturer") {
            // Takes the rest of the line with leading blanks skipped, so the maker's text may
            // contain spaces.
            std::getline(words >> std::ws, config->manufacturer);
            // The CAPI text buffer holds 64 bytes with its end.
            ok = !config->manufacturer.empty() && config->manufacturer.size() < 64;
        } else if (keyword == "noanswer") {
            ok = static_cast<bool>(words >> config->noAnswerMs) && config->noAnswerMs > 0;
        }
        if (!ok) {
            *error = path + ":" + std::to_string(lineNumber) + ": cannot use \"" + line + "\"";
            return false;
        }
    }
    if (config->controllers.empty()) {
        *error = path + ": no controller";
        return false;
    }
    return true;
}

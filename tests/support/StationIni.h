#pragma once
// The settings file of a station a test starts: no splash, the virtual sound
// interface, the station's name; the ISDN form adds the remote-control port,
// a controller and its number, and whether calls are taken.
#include <string>

// `main` holds more [Main] keys ("Library=0\nXPos=0\n"), `more` whole sections after [Audio].
inline std::string StationIni(const std::string& name, const std::string& main = "", const std::string& more = "") {
    return "[Main]\nNoSplash=1\nFastCPU=1\n" + main + "IDString=" + name + "\n[Audio]\nInterface=1\n" + more;
}

// [Main] keys of a station whose window opens at (x, y) without the clip library beside it.
inline std::string Placed(int x, int y) {
    return "Library=0\nXPos=" + std::to_string(x) + "\nYPos=" + std::to_string(y) + "\n";
}

// [TCP] keys of a station that takes every call in the format the caller chose.
inline constexpr const char* kAnswersInKind = "AnswerAcceptCalls=1\nAnswerSameSettings=1\n";

// A station on the Network / IP page: its remote-control port and the port it
// takes calls on; `tcp` holds more [TCP] keys, `main` more [Main] keys.
inline std::string TcpStationIni(int ripPort, int tcpPort, const std::string& name, const std::string& tcp = "",
                                 const std::string& main = "") {
    return "[ARIP]\nPortNumber=" + std::to_string(ripPort) + "\n[TCP]\nPortNumber=" + std::to_string(tcpPort) + "\n" +
           tcp + StationIni(name, main);
}

// `isdn` holds more [ISDN] keys, by default the G.711 law the exchange speaks.
inline std::string IsdnStationIni(int ripPort, int controller, const std::string& msn, int accept,
                                  const std::string& name, const std::string& isdn = "G711Type=2\n",
                                  const std::string& main = "") {
    return "[ARIP]\nPortNumber=" + std::to_string(ripPort) + "\n[TCP]\nAnswerAcceptCalls=0\n[ISDN]\n" + isdn +
           "Controller=" + std::to_string(controller) + "\nMSN-0=" + msn +
           "\nAnswerAcceptCalls=" + std::to_string(accept) + "\n" + StationIni(name, main);
}

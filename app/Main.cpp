// The program Velmora: the crash report first, then the application object.
#include "common/StationIdentity.h"
#include "platform/CrashHandler.h"
#include "ui/CodecApp.h"
#include "ui/Resources.h"

CCodecApp theApp;

int main(int argc, char** argv) {
    // 0x10502 is 1.5 release 2.
    const uint16_t version[4] = {static_cast<uint16_t>(kStationVersionNumber >> 16),
                                 static_cast<uint16_t>((kStationVersionNumber >> 8) & 0xFF),
                                 static_cast<uint16_t>(kStationVersionNumber & 0xFF), 0};
    CCrashHandler::SetProgramVersion(kProductName, "Velmora", version);
    CCrashHandler::Install();
    return AfxWinMain(argc, argv);
}

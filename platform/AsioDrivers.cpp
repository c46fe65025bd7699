// Lists the built-in drivers where the program looks for ASIO drivers, as a
// driver's installer would: its key under "software\asio" and its class id.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/AsioApi.h"
#include "platform/AsioDrivers.h"
#include "platform/Registry.h"
#include "platform/WinError.h"

namespace {

// The in-process server of a built-in driver is the running program.
std::string ProgramPath() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("/proc/self/exe");
}

// Writes a string value unless it already holds that text (every write
// rewrites the whole store).
void SetString(HKEY key, const char* name, const std::string& text) {
    char old[600] = {};
    DWORD size = sizeof old - 1, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS &&
        type == REG_SZ && size == text.size() + 1 && std::memcmp(old, text.c_str(), size) == 0)
        return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
}

bool List(const AsioDriverListing& d, const std::string& server) {
    char id[40];
    StringFromCLSID(d.clsid, id, sizeof id);
    HKEY key = nullptr;
    const std::string driverKey = "software\\asio\\" + d.name;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, driverKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    SetString(key, "clsid", id);
    SetString(key, "description", d.name);
    RegCloseKey(key);
    const std::string classKey = std::string("clsid\\") + id + "\\InprocServer32";
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, classKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    SetString(key, "", server);
    RegCloseKey(key);
    return true;
}

bool IsBuiltIn(const CLSID& id) { return id == kJackAsioClsid || IsVirtualAsioClassId(id); }

// A built-in driver listed by an earlier run (a virtual driver named then,
// not now) would shift the number of every driver after it: its listing
// goes. Drivers of other servers are theirs to keep.
void Unlist(const std::vector<AsioDriverListing>& current) {
    HKEY asio = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\asio", 0, KEY_ALL_ACCESS, &asio) != ERROR_SUCCESS) return;
    std::vector<std::string> stale;
    char name[130];
    for (DWORD i = 0; RegEnumKeyA(asio, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(asio, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        char text[64] = {};
        DWORD size = sizeof text - 1, type = 0;
        CLSID id{};
        if (RegQueryValueExA(key, "clsid", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
            type == REG_SZ && CLSIDFromString(text, &id) == S_OK && IsBuiltIn(id) &&
            std::none_of(current.begin(), current.end(), [&](const AsioDriverListing& d) { return d.clsid == id; })) {
            stale.push_back(name);
            stale.push_back(std::string("clsid\\") + text);
        }
        RegCloseKey(key);
    }
    for (size_t i = 0; i + 1 < stale.size(); i += 2) {
        RegDeleteTreeA(asio, stale[i].c_str());
        RegDeleteTreeA(HKEY_CLASSES_ROOT, stale[i + 1].c_str());
    }
    RegCloseKey(asio);
}

}  // namespace

int AsioInstallDrivers() {
    AsioJackRegisterClass();
    AsioVirtualDriversLoad();
    const std::string server = ProgramPath();
    std::vector<AsioDriverListing> current = AsioVirtualDrivers();
    current.push_back({"JACK", kJackAsioClsid});
    Unlist(current);
    int listed = 0;
    for (const AsioDriverListing& d : current)
        if (List(d, server)) ++listed;
    return listed;
}

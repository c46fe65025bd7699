// The endpoint functions over the virtual endpoints (listed first) and the
// PulseAudio server's sinks and sources. A handle is the address of its
// object, checked by a magic word before use.
#include "platform/Auxlet.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/AuxletBackend.h"

namespace {

// An enumeration snapshot taken once in EnumCreate. names holds the virtual endpoints first, then
// the server's descriptions. defaultIndex indexes into names, so the list and its default stay
// consistent for the life of the handle.
struct CEnumObject {
    static constexpr uint32_t kMagic = 0x41555845;  // "AUXE"
    uint32_t magic = kMagic;
    std::vector<std::string> names;
    int defaultIndex = -1;
};

// The endpoint is resolved to a name once at creation. Later volume calls address it by that name,
// not by index, so endpoints added or removed afterwards do not change which one the handle
// controls.
struct CVolumeObject {
    static constexpr uint32_t kMagic = 0x41555856;  // "AUXV"
    uint32_t magic = kMagic;
    bool isVirtual = false;
    int direction = 0;
    std::string name;
};

// The handle is turned back into an object pointer and accepted only when its magic word matches
// T's. Passing an enumeration handle to a volume function therefore yields null and the call does
// nothing.
template <typename T>
T* From(AUXHANDLE h) {
    auto* p = reinterpret_cast<T*>(h);
    return p && p->magic == T::kMagic ? p : nullptr;
}

// Same check as From, but against the client's public m_magic, because clients are built by the
// backends rather than in this file.
CAuxletClient* Client(AUXHANDLE h) {
    auto* c = reinterpret_cast<CAuxletClient*>(h);
    return c && c->m_magic == CAuxletClient::kMagic ? c : nullptr;
}

// The endpoint at `index` of a fresh list: virtual or not, and its name.
bool Resolve(int direction, int index, bool* isVirtual, std::string* name) {
    if (index < 0) return false;
    const std::vector<std::string> virtuals = VirtualEndpointNames();
    if (index < static_cast<int>(virtuals.size())) {
        *isVirtual = true;
        *name = virtuals[static_cast<size_t>(index)];
        return true;
    }
    std::vector<std::string> names;
    int defaultIndex = -1;
    // When the server does not answer, every index past the virtual endpoints fails.
    if (!PulseListEndpoints(direction, &names, &defaultIndex)) return false;
    const size_t at = static_cast<size_t>(index) - virtuals.size();
    if (at >= names.size()) return false;
    *isVirtual = false;
    *name = names[at];
    return true;
}

}  // namespace

AUXHANDLE EnumCreate(int direction) {
    auto* e = new (std::nothrow) CEnumObject;
    if (!e) return 0;
    e->names = VirtualEndpointNames();
    // The server's endpoints are listed by their descriptions ("Monitor of
    // Studio"), in the server's order; they are opened by number.
    std::vector<std::string> pulse, described;
    int pulseDefault = -1;
    // Any non-zero direction is treated as capture. The server's default is shifted past the
    // virtual names: with 2 virtual endpoints and server default 1, defaultIndex becomes 3.
    if (PulseListEndpoints(direction ? 1 : 0, &pulse, &pulseDefault, &described)) {
        if (pulseDefault >= 0) e->defaultIndex = static_cast<int>(e->names.size()) + pulseDefault;
        e->names.insert(e->names.end(), described.begin(), described.end());
    }
    // Without a server default, the first entry becomes the default. The result is -1 only when
    // nothing is listed.
    if (e->defaultIndex < 0 && !e->names.empty()) e->defaultIndex = 0;
    return reinterpret_cast<AUXHANDLE>(e);
}

int EnumGetNumEndPoints(AUXHANDLE h) {
    const CEnumObject* e = From<CEnumObject>(h);
    return e ? static_cast<int>(e->names.size()) : 0;
}

int EnumGetEndPointName(AUXHANDLE h, int index, char* buffer, int length) {
    const CEnumObject* e = From<CEnumObject>(h);
    if (!e || !buffer || length <= 0 || index < 0 || index >= static_cast<int>(e->names.size())) return 0;
    const std::string& name = e->names[static_cast<size_t>(index)];
    // The name must fit together with its terminator: a length of 5 takes at most 4 characters. A
    // longer name writes nothing and returns 0.
    if (static_cast<int>(name.size()) >= length) return 0;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return 1;
}

int EnumGetDefaultDeviceIndex(AUXHANDLE h) {
    const CEnumObject* e = From<CEnumObject>(h);
    return e ? e->defaultIndex : -1;
}

void EnumRelease(AUXHANDLE h) {
    CEnumObject* e = From<CEnumObject>(h);
    if (!e) return;
    e->magic = 0;
    delete e;
}

AUXHANDLE VolumeCreate(int direction, int index) {
    auto* v = new (std::nothrow) CVolumeObject;
    if (!v) return 0;
    v->direction = direction ? 1 : 0;
    // If resolving fails, the object is freed and handle 0 is returned.
    if (!Resolve(v->direction, index, &v->isVirtual, &v->name)) {
        delete v;
        return 0;
    }
    return reinterpret_cast<AUXHANDLE>(v);
}

float VolumeGetMasterVolume(AUXHANDLE h) {
    const CVolumeObject* v = From<CVolumeObject>(h);
    float value = 0;
    if (!v) return 0;
    // A backend failure also reads as 0, so it cannot be told apart from a real volume of 0.
    const bool ok = v->isVirtual ? VirtualEndpointVolume(v->name, v->direction, &value, nullptr)
                                 : PulseVolume(v->name, v->direction, &value, nullptr);
    return ok ? value : 0;
}

void VolumeSetMasterVolume(AUXHANDLE h, float value) {
    const CVolumeObject* v = From<CVolumeObject>(h);
    // Values are not clamped here; they are passed to the backend as given.
    if (!v || !(value == value)) return;  // NaN sets nothing
    if (v->isVirtual) {
        VirtualEndpointVolume(v->name, v->direction, nullptr, &value);
    } else {
        PulseVolume(v->name, v->direction, nullptr, &value);
    }
}

void VolumeRelease(AUXHANDLE h) {
    CVolumeObject* v = From<CVolumeObject>(h);
    if (!v) return;
    v->magic = 0;
    delete v;
}

AUXHANDLE ClientCreate(int direction, int index) {
    bool isVirtual = false;
    std::string name;
    direction = direction ? 1 : 0;
    if (!Resolve(direction, index, &isVirtual, &name)) return 0;
    // A backend that fails to build a client returns null, which becomes handle 0.
    CAuxletClient* c = isVirtual ? VirtualEndpointClient(name, direction) : PulseClient(name, direction);
    return reinterpret_cast<AUXHANDLE>(c);
}

int ClientOpen(AUXHANDLE h, int blockMs, int bufferCount, int rate, int channels, int /*modeFlag*/) {
    CAuxletClient* c = Client(h);
    if (!c) return 0;
    // Any other rate is refused before the backend sees it. modeFlag is ignored.
    if (rate != 48000) return 0;  // the one rate every endpoint carries
    return c->Open(blockMs, bufferCount, channels);
}

int ClientGetBlockTime(AUXHANDLE h) {
    const CAuxletClient* c = Client(h);
    return c ? c->BlockTime() : 0;
}
int ClientStart(AUXHANDLE h) {
    CAuxletClient* c = Client(h);
    return c ? c->Start() : 0;
}
void ClientStop(AUXHANDLE h) {
    if (CAuxletClient* c = Client(h)) c->Stop();
}
void ClientClose(AUXHANDLE h) {
    if (CAuxletClient* c = Client(h)) c->Close();
}
void ClientRelease(AUXHANDLE h) {
    CAuxletClient* c = Client(h);
    if (!c) return;
    // The stream is closed before the object is freed, so the backend stops using the client
    // first.
    c->Close();
    c->m_magic = 0;
    delete c;
}
int ClientAddData(AUXHANDLE h, const void* pcm, int length) {
    CAuxletClient* c = Client(h);
    return c ? c->AddData(pcm, length) : 0;
}
int ClientGetBytesFree(AUXHANDLE h) {
    const CAuxletClient* c = Client(h);
    return c ? c->BytesFree() : 0;
}
int ClientGetBytesBuffered(AUXHANDLE h) {
    const CAuxletClient* c = Client(h);
    return c ? c->BytesBuffered() : 0;
}
int ClientGetBytesDone(AUXHANDLE h) {
    const CAuxletClient* c = Client(h);
    return c ? c->BytesDone() : 0;
}
int ClientGetData(AUXHANDLE h, void* buffer, int length) {
    CAuxletClient* c = Client(h);
    return c ? c->GetData(buffer, length) : 0;
}
int ClientGetLastErrorStr(AUXHANDLE h, char* buffer, int length) {
    const CAuxletClient* c = Client(h);
    if (!c || !buffer || length <= 0) return 0;
    const std::string text = c->LastError();
    if (text.empty()) return 0;
    // A text longer than length-1 is cut short and terminated, and 1 is still returned. When there
    // is no error text, 0 is returned.
    std::snprintf(buffer, static_cast<size_t>(length), "%s", text.c_str());
    return 1;
}
int ClientGetBytesOwed(AUXHANDLE h) {
    const CAuxletClient* c = Client(h);
    return c ? c->BytesOwed() : 0;
}
uint64_t ClientGetTurns(AUXHANDLE h) {
    const CAuxletClient* c = Client(h);
    return c ? c->Turns() : 0;
}
int ClientAwaitsTurns(AUXHANDLE h) {
    const CAuxletClient* c = Client(h);
    return c && c->AwaitsTurns() ? 1 : 0;
}
int ClientIsLost(AUXHANDLE h) {
    const CAuxletClient* c = Client(h);
    return c && c->IsLost() ? 1 : 0;
}

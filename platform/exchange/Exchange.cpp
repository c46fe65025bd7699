/*
 * Simulates an ISDN exchange for CAPI applications. OnMessage takes each application message and
 * answers through the send callback, with every packet prefixed 'M'. Calls hold a caller leg
 * (legs[0]), a callee leg (legs[1]) once answered, and offers: CONNECT_IND legs sent to listening
 * applications. Advance moves the clock, fires no-answer deadlines and clocks each answered leg's
 * B-channel in blocks at line rate. ClockLeg applies impairments that Query sets on a channel. The
 * owner must call Advance again within NextEventUs. A call is only removed by Sweep, once all its
 * legs and offers are released.
 */
#include "platform/exchange/Exchange.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>

#include "platform/capi/CapiMessage.h"

namespace {

// B-channel rate, so a block of blockLength bytes lasts blockLength * 1000000 / 8000 µs: 160 bytes
// is 20000 µs and 2048 bytes is 256000 µs.
constexpr int kBytesPerSecond = 8000;
// Most DATA_B3_IND blocks a leg may have unanswered before ClockLeg drops blocks, and the ceiling
// Register puts on an application's send queue.
constexpr int kMaxOutstanding = 7;
// Largest lag of a leg's clock that Advance still works off block by block; beyond it the clock
// restarts at the present time instead of bursting out the backlog.
constexpr int64_t kMaxCatchUpUs = 200000;
// Application identifiers run 1..64; Register returns 0 when every one is taken.
constexpr int kMaxApps = 64;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}

// A CAPI message built field by field; the header's length is set by Done.
class MessageWriter {
public:
    // The eight fixed header bytes, little-endian: total length (zero until Done), application,
    // command, subcommand, message number.
    MessageWriter(int app, uint8_t command, uint8_t subcommand, uint16_t number) {
        m_bytes = {0, 0, static_cast<uint8_t>(app), static_cast<uint8_t>(app >> 8), command, subcommand,
                   static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
    }
    MessageWriter& Word(uint32_t v) { return Bytes(v, 2); }
    MessageWriter& Dword(uint32_t v) { return Bytes(v, 4); }
    MessageWriter& Qword(uint64_t v) { return Bytes(v, 8); }
    // A single zero byte, the encoding of an empty struct.
    MessageWriter& Empty() { return Bytes(0, 1); }
    // One length byte, then the body; the byte keeps only the low eight bits of the size.
    MessageWriter& Struct(const std::string& body) {
        m_bytes.push_back(static_cast<uint8_t>(body.size()));
        m_bytes.insert(m_bytes.end(), body.begin(), body.end());
        return *this;
    }
    // Writes the final size into the header, e.g. 8 header bytes + Dword + Word = 14, then moves
    // the bytes out, so the writer is spent afterwards.
    std::vector<uint8_t> Done() {
        m_bytes[0] = static_cast<uint8_t>(m_bytes.size());
        m_bytes[1] = static_cast<uint8_t>(m_bytes.size() >> 8);
        return std::move(m_bytes);
    }

private:
    // Low byte first: Word(0x1234) appends 0x34, 0x12.
    MessageWriter& Bytes(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> m_bytes;
};

// Names used only in trace lines; unknown commands still trace as UNKNOWN.
const char* Name(uint8_t command) {
    switch (command) {
    case CAPI_ALERT: return "ALERT";
    case CAPI_CONNECT: return "CONNECT";
    case CAPI_CONNECT_ACTIVE: return "CONNECT_ACTIVE";
    case CAPI_DISCONNECT: return "DISCONNECT";
    case CAPI_LISTEN: return "LISTEN";
    case CAPI_INFO: return "INFO";
    case CAPI_SELECT_B_PROTOCOL: return "SELECT_B_PROTOCOL";
    case CAPI_FACILITY: return "FACILITY";
    case CAPI_CONNECT_B3: return "CONNECT_B3";
    case CAPI_CONNECT_B3_ACTIVE: return "CONNECT_B3_ACTIVE";
    case CAPI_DISCONNECT_B3: return "DISCONNECT_B3";
    case CAPI_DATA_B3: return "DATA_B3";
    case CAPI_RESET_B3: return "RESET_B3";
    case CAPI_CONNECT_B3_T90_ACTIVE: return "CONNECT_B3_T90_ACTIVE";
    case CAPI_MANUFACTURER: return "MANUFACTURER";
    default: return "UNKNOWN";
    }
}

const char* SubName(uint8_t subcommand) {
    switch (subcommand) {
    case CAPI_REQ: return "REQ";
    case CAPI_CONF: return "CONF";
    case CAPI_IND: return "IND";
    case CAPI_RESP: return "RESP";
    default: return "?";
    }
}

// Digits of a party-number structure after its leading type (and, for
// calling numbers, presentation) bytes.
std::string Digits(const uint8_t* s, size_t available, size_t lead) {
    // s[0] is the struct's length, clamped to the bytes really present. Lead bytes are skipped and
    // anything but '0'..'9' is dropped. Example: {4, 0x80, '1', '2', '3'} with lead 1 gives "123".
    if (available < 1) return std::string();
    const size_t n = std::min<size_t>(s[0], available - 1);
    std::string out;
    for (size_t i = lead; i < n; ++i) {
        const char c = static_cast<char>(s[1 + i]);
        if (c >= '0' && c <= '9') out.push_back(c);
    }
    return out;
}

// splitmix64: the same errors for the same seed on every machine.
uint64_t NextRandom(uint64_t& state) {
    // One splitmix64 step; the state advances by the fixed increment on each call.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Bits that pass before the next error: geometric with chance `rate` per bit.
int64_t BitsBeforeError(uint64_t& state, double rate) {
    // The top 53 bits plus one, over 2^53, give u in (0, 1], so log(u) is finite and at most 0.
    // Dividing by the negative log1p(-rate) gives a count of at least 0. Example: rate 0.5, u 0.3
    // gives -1.204 / -0.693 = 1.74, floored to 1. Only called with rate above 0.
    const double u = (static_cast<double>(NextRandom(state) >> 11) + 1.0) / 9007199254740992.0;  // (0, 1]
    return static_cast<int64_t>(std::floor(std::log(u) / std::log1p(-rate)));
}

// Cause told to the caller for a CONNECT_RESP reject value; ConnectResp consults it only for
// values 2 and up, and any unlisted value means call rejected.
uint16_t RejectCause(uint16_t reject) {
    switch (reject) {
    case 2: return CAPI_CAUSE_NORMAL_CLEARING;
    case 3: return CAPI_CAUSE_USER_BUSY;
    case 4: return CAPI_CAUSE_NO_CHANNEL;
    case 7: return 0x34D8;  // incompatible destination
    case 8: return 0x349B;  // destination out of order
    default: return CAPI_CAUSE_CALL_REJECTED;
    }
}

}  // namespace

// One busy flag per B-channel, keyed by controller number, all free at start.
CExchange::CExchange(ExchangeConfig config, SendFn send) : m_config(std::move(config)), m_send(std::move(send)) {
    for (const ExchangeController& c : m_config.controllers) m_channelBusy[c.number].assign(c.channels, false);
}

// Closes the capture files of every leg still held, then the trace.
CExchange::~CExchange() {
    for (auto& call : m_calls) {
        for (Leg& leg : call->legs) CloseCapture(leg);
    }
    if (m_trace) std::fclose(m_trace);
}

// An empty captureDir turns captures off for later StartB3 calls. An empty trace path, or one
// fopen cannot open, leaves tracing off; an existing trace file is truncated.
void CExchange::SetRecording(const std::string& captureDir, const std::string& tracePath) {
    m_captureDir = captureDir;
    if (m_trace) std::fclose(m_trace);
    m_trace = tracePath.empty() ? nullptr : std::fopen(tracePath.c_str(), "w");
}

// Linear search; the first controller with the number wins.
const ExchangeController* CExchange::FindController(int number) const {
    for (const ExchangeController& c : m_config.controllers) {
        if (c.number == number) return &c;
    }
    return nullptr;
}

// A dialled number reaches the controller one of whose numbers it ends with.
const ExchangeController* CExchange::Route(const std::string& number) const {
    // Suffix match in configuration order, first hit wins: "0301234" reaches a controller with
    // number "1234".
    if (number.empty()) return nullptr;
    for (const ExchangeController& c : m_config.controllers) {
        for (const std::string& msn : c.msns) {
            if (number.size() >= msn.size() && number.compare(number.size() - msn.size(), msn.size(), msn) == 0)
                return &c;
        }
    }
    return nullptr;
}

// Lowest-numbered free channel; -1 for an unknown controller or when all are busy.
int CExchange::FreeChannel(int controller) const {
    const auto it = m_channelBusy.find(controller);
    if (it == m_channelBusy.end()) return -1;
    for (size_t i = 0; i < it->second.size(); ++i) {
        if (!it->second[i]) return static_cast<int>(i);
    }
    return -1;
}

uint32_t CExchange::NewPlci(int controller) {
    // Controller in the low byte, counter from bit 8: controller 2 with counter 5 gives 0x502. The
    // counter then steps, wrapping from 0xFFFF back to 1.
    const uint32_t plci = static_cast<uint32_t>(controller) | ((m_nextPlci & 0xFFFF) << 8);
    m_nextPlci = m_nextPlci % 0xFFFF + 1;
    return plci;
}

CExchange::Leg* CExchange::FindLeg(int app, uint32_t address, Call** call, int* side) {
    // Only the low 16 bits count, so an NCCI (PLCI | 0x10000) finds its leg just as the PLCI does.
    // Offers and released legs are never matched.
    const uint32_t plci = address & 0xFFFF;
    for (auto& c : m_calls) {
        for (int s = 0; s < 2; ++s) {
            Leg& leg = c->legs[s];
            if (leg.app == app && leg.plci == plci && !leg.released) {
                *call = c.get();
                *side = s;
                return &leg;
            }
        }
    }
    return nullptr;
}

void CExchange::Trace(int app, bool toApp, const uint8_t* msg, size_t length) {
    // Messages under 8 bytes have no command to name and are not traced. Each line is flushed so
    // the trace can be read while the exchange runs.
    if (!m_trace || length < 8) return;
    std::fprintf(m_trace, "app %d %s %s_%s", app, toApp ? "<-" : "->", Name(msg[4]), SubName(msg[5]));
    for (size_t i = 0; i < length; ++i) std::fprintf(m_trace, " %02x", msg[i]);
    std::fputc('\n', m_trace);
    std::fflush(m_trace);
}

void CExchange::TraceStarved(const Call& call, const Leg& leg, const char* what) {
    if (!m_trace) return;
    std::fprintf(m_trace, "starved call %d c%db%d %s underrun %d overrun %d\n", call.id, leg.controller, leg.channel,
                 what, leg.underruns, leg.overruns);
    std::fflush(m_trace);
}

void CExchange::Send(int app, const std::vector<uint8_t>& msg, const uint8_t* data, size_t dataLength) {
    // Messages to an application already released are dropped silently.
    if (!m_apps.count(app)) return;
    Trace(app, true, msg.data(), msg.size());
    std::vector<uint8_t> packet;
    packet.reserve(1 + msg.size() + dataLength);
    packet.push_back('M');
    packet.insert(packet.end(), msg.begin(), msg.end());
    if (data) packet.insert(packet.end(), data, data + dataLength);
    m_send(app, packet);
}

void CExchange::SendInfo(int app, uint8_t command, uint8_t subcommand, uint16_t number, uint32_t adr, uint16_t info) {
    Send(app, MessageWriter(app, command, subcommand, number).Dword(adr).Word(info).Done());
}

void CExchange::SendConnectInd(const Call& call, const Leg& leg) {
    // The called number goes after one type byte, the calling number after two leading bytes. The
    // calling struct stays empty when the call has no calling number, and the indication carries
    // message number 0.
    std::string called(1, '\x80');
    called += call.called;
    std::string calling("\x00\x80", 2);
    calling += call.calling;
    MessageWriter w(leg.app, CAPI_CONNECT, CAPI_IND, 0);
    w.Dword(leg.plci).Word(call.cip).Struct(called).Struct(call.calling.empty() ? std::string() : calling);
    w.Empty().Empty().Empty().Empty().Empty().Empty();  // subaddresses, BC, LLC, HLC, additional info
    Send(leg.app, w.Done());
}

void CExchange::SendDisconnect(Leg& leg, uint16_t reason) {
    // Does nothing for a leg already cleared or for an empty leg (legs[1] of an unanswered call
    // has app 0). B3 is closed first, so DISCONNECT_B3_IND always precedes DISCONNECT_IND. The leg
    // then waits for DISCONNECT_RESP to be released.
    if (leg.cleared || leg.app == 0) return;
    if (leg.b3) {
        Send(leg.app, MessageWriter(leg.app, CAPI_DISCONNECT_B3, CAPI_IND, 0).Dword(leg.ncci).Word(0).Empty().Done());
        leg.b3 = false;
    }
    Send(leg.app, MessageWriter(leg.app, CAPI_DISCONNECT, CAPI_IND, 0).Dword(leg.plci).Word(reason).Done());
    leg.cleared = true;
    // Queued blocks are dropped, so they never get a DATA_B3_CONF.
    leg.queue.clear();
    if (leg.channel >= 0) {
        m_channelBusy[leg.controller][static_cast<size_t>(leg.channel)] = false;
        leg.channel = -1;
    }
    CloseCapture(leg);
}

int CExchange::Register(uint32_t maxBlocks, uint32_t blockLength) {
    // Lowest free identifier. Outstanding blocks are clamped to 1..7: 0 becomes 1 and 10 becomes
    // 7.
    for (int id = 1; id <= kMaxApps; ++id) {
        if (m_apps.count(id)) continue;
        Application a;
        a.maxBlocks = std::clamp<uint32_t>(maxBlocks, 1, kMaxOutstanding);
        a.blockLength = blockLength;
        m_apps[id] = a;
        return id;
    }
    return 0;
}

void CExchange::Release(int app) {
    for (auto& c : m_calls) {
        Call& call = *c;
        // The releasing application will never answer its offers, so they are removed outright
        // rather than told.
        call.offers.erase(std::remove_if(call.offers.begin(), call.offers.end(),
                                         [app](const Leg& l) { return l.app == app; }),
                          call.offers.end());
        for (int s = 0; s < 2; ++s) {
            Leg& leg = call.legs[s];
            if (leg.app != app || leg.released) continue;
            // Only the far side is told; the releasing leg counts as released at once, since no
            // DISCONNECT_RESP will come from it.
            if (!leg.cleared) ClearCall(call, s, CAPI_CAUSE_NORMAL_CLEARING, false);
            leg.cleared = leg.released = true;
            if (leg.channel >= 0) m_channelBusy[leg.controller][static_cast<size_t>(leg.channel)] = false;
            leg.channel = -1;
            CloseCapture(leg);
        }
        // If this removed the last offer of an unanswered offered call, the waiting caller hears
        // no answer.
        if (!call.answered && call.offered && call.offers.empty() && !call.legs[0].cleared)
            FailCaller(call, CAPI_CAUSE_NO_ANSWER);
    }
    m_apps.erase(app);
    Sweep();
}

void CExchange::OnMessage(int app, const uint8_t* msg, size_t length, const uint8_t* data, size_t dataLength,
                          int64_t nowUs) {
    // Anything shorter than header plus address dword, or from an unregistered application, is
    // ignored without a confirmation.
    if (length < 12 || !m_apps.count(app)) return;
    Trace(app, false, msg, length);
    const uint8_t command = msg[4];
    const uint8_t sub = msg[5];
    const uint16_t number = Le16(msg + 6);
    const uint32_t adr = Le32(msg + 8);
    // Blocks and deadlines due before the message arrived run first. The second Advance handles
    // what the message itself made due, such as a no-answer time of zero set by ConnectReq.
    Advance(nowUs);
    if (sub == CAPI_REQ) {
        switch (command) {
        case CAPI_LISTEN: {
            // The controller is the low seven bits of the address.
            const int controller = static_cast<int>(adr & 0x7F);
            // The dword at offset 16 is the mask ConnectReq tests against a call's CIP value. A
            // new LISTEN replaces the controller's previous mask, and a mask of 0 stops offers.
            if (!FindController(controller) || length < 24) {
                SendInfo(app, CAPI_LISTEN, CAPI_CONF, number, adr, CAPI_ILLCONTRPLCINCCI);
                break;
            }
            m_apps[app].listen[controller] = Le32(msg + 16);
            SendInfo(app, CAPI_LISTEN, CAPI_CONF, number, adr, CAPI_NOERROR);
            break;
        }
        case CAPI_CONNECT: ConnectReq(app, number, msg, length, nowUs); break;
        case CAPI_CONNECT_B3: ConnectB3Req(app, number, adr); break;
        case CAPI_DATA_B3:
            // Data length sits at offset 16 and handle at 18. The data passed on is cut to the
            // declared length: 200 bytes delivered with 160 declared gives 160.
            if (length >= 22) DataB3Req(app, number, adr, Le16(msg + 18), data, std::min<size_t>(dataLength, Le16(msg + 16)));
            break;
        case CAPI_DISCONNECT_B3: {
            Call* call = nullptr;
            int side = 0;
            Leg* leg = FindLeg(app, adr, &call, &side);
            if (!leg || !leg->b3) {
                SendInfo(app, CAPI_DISCONNECT_B3, CAPI_CONF, number, adr, CAPI_ILLCONTRPLCINCCI);
                break;
            }
            SendInfo(app, CAPI_DISCONNECT_B3, CAPI_CONF, number, adr, CAPI_NOERROR);
            // Transparent B3 ends locally; the far end keeps its B-channel until the call clears.
            leg->b3 = false;
            leg->queue.clear();
            Send(app, MessageWriter(app, CAPI_DISCONNECT_B3, CAPI_IND, 0).Dword(leg->ncci).Word(0).Empty().Done());
            break;
        }
        case CAPI_DISCONNECT: DisconnectReq(app, number, adr); break;
        default:
            SendInfo(app, command, CAPI_CONF, number, adr, CAPI_MESSAGENOTSUPPORTEDINCURRENTSTATE);
            break;
        }
    } else if (sub == CAPI_RESP) {
        Call* call = nullptr;
        int side = 0;
        switch (command) {
        case CAPI_CONNECT: ConnectResp(app, msg, length); break;
        // The reject value sits at offset 12; 0 accepts.
        case CAPI_CONNECT_B3: ConnectB3Resp(app, adr, Le16(msg + 12), nowUs); break;
        case CAPI_DATA_B3:
            // Each DATA_B3_RESP frees one slot, letting ClockLeg deliver again after overruns.
            if (Leg* leg = FindLeg(app, adr, &call, &side); leg && leg->outstanding > 0) --leg->outstanding;
            break;
        case CAPI_DISCONNECT:
            // A leg or offer is released only after it was cleared and the application
            // acknowledged; only then can Sweep drop the call.
            if (Leg* leg = FindLeg(app, adr, &call, &side); leg && leg->cleared) leg->released = true;
            for (auto& c : m_calls) {
                for (Leg& offer : c->offers) {
                    if (offer.app == app && offer.plci == (adr & 0xFFFF) && offer.cleared) offer.released = true;
                }
            }
            Sweep();
            break;
        default: break;  // the other responses only acknowledge
        }
    }
    Advance(nowUs);
}

void CExchange::ConnectReq(int app, uint16_t number, const uint8_t* msg, size_t length, int64_t nowUs) {
    const uint32_t adr = Le32(msg + 8);
    const int controller = static_cast<int>(adr & 0x7F);
    // Under 15 bytes there is no called-party length byte at offset 14.
    if (!FindController(controller) || length < 15) {
        SendInfo(app, CAPI_CONNECT, CAPI_CONF, number, adr, CAPI_ILLCONTRPLCINCCI);
        return;
    }
    auto call = std::make_unique<Call>();
    call->id = m_nextCallId++;
    call->cip = Le16(msg + 12);
    call->called = Digits(msg + 14, length - 14, 1);
    // The calling struct follows the called one: with a called length byte of 4, it starts at 19.
    const size_t callingAt = 14 + 1 + msg[14];
    if (callingAt < length) call->calling = Digits(msg + callingAt, length - callingAt, 2);
    // Without a calling number, the caller's controller's first number stands in.
    if (call->calling.empty()) {
        const ExchangeController* own = FindController(controller);
        if (!own->msns.empty()) call->calling = own->msns.front();
    }
    Leg& caller = call->legs[0];
    caller.app = app;
    caller.controller = controller;
    caller.plci = NewPlci(controller);
    // The CONNECT_CONF always comes first, so every later failure reaches the caller as a
    // DISCONNECT_IND on this PLCI.
    SendInfo(app, CAPI_CONNECT, CAPI_CONF, number, caller.plci, CAPI_NOERROR);
    // The Call sits in a unique_ptr, so this reference stays valid as m_calls grows.
    Call& c = *call;
    m_calls.push_back(std::move(call));

    // The caller's channel is taken before routing and freed again by FailCaller through
    // SendDisconnect.
    caller.channel = FreeChannel(controller);
    if (caller.channel < 0) {
        FailCaller(c, CAPI_CAUSE_NO_CHANNEL);
        return;
    }
    m_channelBusy[controller][static_cast<size_t>(caller.channel)] = true;
    const ExchangeController* target = Route(c.called);
    if (!target) {
        FailCaller(c, CAPI_CAUSE_UNALLOCATED_NUMBER);
        return;
    }
    // The callee's channel is only checked here, not reserved; ConnectResp takes one when the call
    // is answered.
    if (m_busyNumbers.count(c.called) || FreeChannel(target->number) < 0) {
        FailCaller(c, CAPI_CAUSE_USER_BUSY);
        return;
    }
    // With no listener the call stays until this deadline, then fails with no user responding.
    c.noAnswerDeadlineUs = nowUs + static_cast<int64_t>(m_config.noAnswerMs) * 1000;
    for (auto& [id, a] : m_apps) {
        const auto it = a.listen.find(target->number);
        if (it == a.listen.end()) continue;
        const uint32_t mask = it->second;
        // Bit 0 of the mask accepts every CIP. Otherwise bit cip must be set: CIP 1 matches mask
        // 0x2, and CIPs above 31 match no other bit.
        if ((mask & 1u) == 0 && (c.cip > 31 || (mask & (1u << c.cip)) == 0)) continue;
        Leg offer;
        offer.app = id;
        offer.controller = target->number;
        offer.plci = NewPlci(target->number);
        c.offers.push_back(offer);
        c.offered = true;
        SendConnectInd(c, offer);
    }
}

void CExchange::ConnectResp(int app, const uint8_t* msg, size_t length) {
    // Matches an offer by application and PLCI that has not been cleared; an unmatched response
    // changes nothing.
    const uint32_t plci = Le32(msg + 8) & 0xFFFF;
    const uint16_t reject = Le16(msg + 12);
    (void)length;
    for (auto& c : m_calls) {
        Call& call = *c;
        auto it = std::find_if(call.offers.begin(), call.offers.end(),
                               [&](const Leg& l) { return l.app == app && l.plci == plci && !l.cleared; });
        if (it == call.offers.end()) continue;
        // Reject 1 drops the offer without a cause. If every offer was dropped that way, the
        // caller waits for the no-answer deadline instead of failing now.
        if (reject != 0 || call.answered || call.legs[0].cleared) {
            if (reject >= 2) call.refusal = RejectCause(reject);
            call.offers.erase(it);
            if (!call.answered && call.offers.empty() && call.refusal) FailCaller(call, static_cast<uint16_t>(call.refusal));
            return;
        }
        // Lowest free channel on the answering controller; with none, only this offer is cleared
        // and the caller keeps waiting.
        const int channel = FreeChannel(it->controller);
        if (channel < 0) {
            SendDisconnect(*it, CAPI_CAUSE_NO_CHANNEL);
            return;
        }
        Leg callee = *it;
        call.offers.erase(it);
        callee.channel = channel;
        m_channelBusy[callee.controller][static_cast<size_t>(channel)] = true;
        call.legs[1] = callee;
        call.answered = true;
        // The remaining offers stay until their DISCONNECT_RESP; both legs then learn the call is
        // active.
        ClearOffers(call, static_cast<uint16_t>(CAPI_NOTANSWERED));
        for (Leg& leg : call.legs) {
            Send(leg.app, MessageWriter(leg.app, CAPI_CONNECT_ACTIVE, CAPI_IND, 0)
                              .Dword(leg.plci).Empty().Empty().Empty().Done());
        }
        return;
    }
}

void CExchange::ConnectB3Req(int app, uint16_t number, uint32_t plci) {
    Call* call = nullptr;
    int side = 0;
    Leg* leg = FindLeg(app, plci, &call, &side);
    // B3 only on an answered, uncleared call, once per leg. An unknown PLCI gets a different info
    // value than a wrong state.
    if (!leg || !call->answered || leg->cleared || leg->b3 || leg->b3Requested) {
        SendInfo(app, CAPI_CONNECT_B3, CAPI_CONF, number, plci,
                 leg ? CAPI_MESSAGENOTSUPPORTEDINCURRENTSTATE : CAPI_ILLCONTRPLCINCCI);
        return;
    }
    // NCCI = PLCI | 0x10000; the far leg's NCCI is built the same way.
    leg->ncci = leg->plci | 0x10000;
    // Marks the requester as waiting; ConnectB3Resp from the far side clears it, so a second
    // response does nothing.
    leg->b3Requested = true;
    SendInfo(app, CAPI_CONNECT_B3, CAPI_CONF, number, leg->ncci, CAPI_NOERROR);
    Leg& far = call->legs[1 - side];
    far.ncci = far.plci | 0x10000;
    Send(far.app, MessageWriter(far.app, CAPI_CONNECT_B3, CAPI_IND, 0).Dword(far.ncci).Empty().Done());
}

void CExchange::ConnectB3Resp(int app, uint32_t ncci, uint16_t reject, int64_t nowUs) {
    Call* call = nullptr;
    int side = 0;
    Leg* leg = FindLeg(app, ncci, &call, &side);
    if (!leg || leg->cleared) return;
    // Here the responder is leg and far is the requester.
    Leg& far = call->legs[1 - side];
    if (!far.b3Requested) return;
    far.b3Requested = false;
    // A refusal is told to the requester only; the responder's leg never became active.
    if (reject != 0) {
        Send(far.app, MessageWriter(far.app, CAPI_DISCONNECT_B3, CAPI_IND, 0).Dword(far.ncci).Word(0).Empty().Done());
        return;
    }
    (void)nowUs;
    for (Leg* l : {leg, &far}) {
        l->b3 = true;
        Send(l->app, MessageWriter(l->app, CAPI_CONNECT_B3_ACTIVE, CAPI_IND, 0).Dword(l->ncci).Empty().Done());
    }
    // Both directions start clocking only now, each one block period ahead.
    StartB3(*call, nowUs);
}

void CExchange::StartB3(Call& call, int64_t nowUs) {
    for (int s = 0; s < 2; ++s) {
        Leg& leg = call.legs[s];
        // The first block falls one period of the receiver's own block length after now: 160 bytes
        // gives 20000 µs.
        leg.nextTickUs = nowUs + static_cast<int64_t>(m_apps[leg.app].blockLength) * 1000000 / kBytesPerSecond;
        // One capture file per leg, opened once per call and named by controller, channel and call
        // number; if fopen fails the leg is not captured.
        if (!m_captureDir.empty() && !leg.capture && leg.channel >= 0) {
            const std::string path = m_captureDir + "/c" + std::to_string(leg.controller) + "b" +
                                     std::to_string(leg.channel) + "-call" + std::to_string(call.id) + ".raw";
            leg.capture = std::fopen(path.c_str(), "wb");
        }
    }
}

void CExchange::DataB3Req(int app, uint16_t number, uint32_t ncci, uint16_t handle, const uint8_t* data, size_t n) {
    Call* call = nullptr;
    int side = 0;
    Leg* leg = FindLeg(app, ncci, &call, &side);
    if (!leg || !leg->b3) {
        Send(app, MessageWriter(app, CAPI_DATA_B3, CAPI_CONF, number).Dword(ncci).Word(handle)
                      .Word(leg ? CAPI_MESSAGENOTSUPPORTEDINCURRENTSTATE : CAPI_ILLCONTRPLCINCCI).Done());
        return;
    }
    // The queue is bounded by the sender's clamped block count. Its DATA_B3_CONF comes only when
    // ClockLeg has put the last byte on the line, which paces the sender at line rate.
    if (leg->queue.size() >= m_apps[app].maxBlocks) {
        Send(app, MessageWriter(app, CAPI_DATA_B3, CAPI_CONF, number).Dword(ncci).Word(handle)
                      .Word(CAPI_SENDQUEUEFULL).Done());
        return;
    }
    Pending p;
    p.handle = handle;
    // An empty block is queued too; ClockLeg confirms it at once without taking line time.
    if (data && n) p.bytes.assign(data, data + n);
    leg->queue.push_back(std::move(p));
}

void CExchange::DisconnectReq(int app, uint16_t number, uint32_t plci) {
    for (auto& c : m_calls) {
        // Offers are searched first: refusing an offer is confirmed and then told by
        // DISCONNECT_IND with cause 0.
        for (Leg& offer : c->offers) {
            if (offer.app != app || offer.plci != (plci & 0xFFFF) || offer.cleared) continue;
            SendInfo(app, CAPI_DISCONNECT, CAPI_CONF, number, plci, CAPI_NOERROR);
            SendDisconnect(offer, 0);
            return;
        }
    }
    Call* call = nullptr;
    int side = 0;
    Leg* leg = FindLeg(app, plci, &call, &side);
    if (!leg) {
        SendInfo(app, CAPI_DISCONNECT, CAPI_CONF, number, plci, CAPI_ILLCONTRPLCINCCI);
        return;
    }
    SendInfo(app, CAPI_DISCONNECT, CAPI_CONF, number, plci, CAPI_NOERROR);
    if (leg->cleared) return;  // already clearing: one DISCONNECT_IND per call
    ClearCall(*call, side, CAPI_CAUSE_NORMAL_CLEARING, true);
}

// Offers and the far leg get farReason; the near leg, when told, gets 0.
void CExchange::ClearCall(Call& call, int fromSide, uint16_t farReason, bool tellNear) {
    ClearOffers(call, farReason);
    Leg& near = call.legs[fromSide];
    if (tellNear) SendDisconnect(near, 0);
    Leg& far = call.legs[1 - fromSide];
    if (far.app && !far.cleared) SendDisconnect(far, farReason);
}

void CExchange::ClearOffers(Call& call, uint16_t reason) {
    // Every offer not yet cleared is told the reason.
    for (Leg& offer : call.offers) SendDisconnect(offer, reason);
    // Offers that were told stay until their DISCONNECT_RESP.
    call.offers.erase(std::remove_if(call.offers.begin(), call.offers.end(),
                                     [this](const Leg& l) { return !m_apps.count(l.app); }),
                      call.offers.end());
}

void CExchange::FailCaller(Call& call, uint16_t reason) {
    // Offers hear normal clearing; only the caller gets the failure reason.
    ClearOffers(call, CAPI_CAUSE_NORMAL_CLEARING);
    SendDisconnect(call.legs[0], reason);
}

void CExchange::CloseCapture(Leg& leg) {
    if (leg.capture) std::fclose(leg.capture);
    leg.capture = nullptr;
}

// One block of the receiving leg's length: the far end's queued bytes, idle
// fill 0xFF where it has none.
void CExchange::ClockLeg(Call& call, int side) {
    // The block has the receiver's length, which may differ from the sender's block length, so one
    // sender block can feed several receiver blocks or the reverse.
    Leg& leg = call.legs[side];
    Leg& far = call.legs[1 - side];
    const size_t n = m_apps[leg.app].blockLength;
    // 2048 bytes covers every block length CAPI_REGISTER accepts.
    uint8_t block[2048];
    std::memset(block, 0xFF, sizeof block);
    size_t at = 0, filled = 0;
    bool held = false, holdBegan = false;
    while (at < n) {
        // A hold lets holdAfter bytes pass from the start of a sender block, then inserts
        // holdBytes of fill; the sender's bytes are delayed, not lost. Example: after 40, hold
        // 100, block 160 gives 40 data, 100 fill and 20 data.
        if (leg.holdBytes > 0 && leg.holdArmed && leg.holdAfter == 0) {
            // A sender held up on request: fill where its next bytes belong.
            const size_t idle = std::min(n - at, leg.holdBytes);
            // holding records that the hold runs into the next block, so that block does not count
            // a new underrun.
            holdBegan = holdBegan || !leg.holding;
            leg.holding = leg.holdBytes > idle;
            leg.holdBytes -= idle;
            at += idle;
            held = true;
            continue;
        }
        if (!far.b3 || far.queue.empty()) break;
        Pending& p = far.queue.front();
        // A hold counts its bytes from the start of one of the sender's blocks.
        if (leg.holdBytes > 0 && p.taken == 0) leg.holdArmed = true;
        size_t take = std::min(n - at, p.bytes.size() - p.taken);
        const bool counting = leg.holdBytes > 0 && leg.holdArmed;
        if (counting) take = std::min(take, leg.holdAfter);
        std::memcpy(block + at, p.bytes.data() + p.taken, take);
        at += take;
        filled += take;
        p.taken += take;
        if (counting) leg.holdAfter -= take;
        // The sender is confirmed only when its whole block has gone out.
        if (p.taken == p.bytes.size()) {
            Send(far.app, MessageWriter(far.app, CAPI_DATA_B3, CAPI_CONF, 0).Dword(far.ncci).Word(p.handle)
                              .Word(CAPI_NOERROR).Done());
            far.queue.pop_front();
        }
    }
    // A sender that falls behind leaves a stretch of idle fill: one underrun
    // where its bytes give way to fill.
    if (holdBegan || (!held && filled < n && (filled > 0 || leg.lastWasData))) {
        ++leg.underruns;
        ++m_underruns;
        TraceStarved(call, leg, "sender");
    }
    if (n > 0) leg.lastWasData = filled == n;
    if (filled > 0) leg.dataSeen = true;
    // Fill before the first data is not counted, so call setup silence is left out.
    if (leg.dataSeen) leg.fillBytes += static_cast<int64_t>(n - filled);
    // The line towards the leg: delay, lost bytes and bit slips on request.
    leg.line.insert(leg.line.end(), block, block + n);
    // Delay bytes were put at the front of line; losses take bytes from the front, and where the
    // line runs short the receiver gets 0xFF.
    const size_t lost = std::min(leg.loseBytes, leg.line.size());
    leg.line.erase(leg.line.begin(), leg.line.begin() + static_cast<std::ptrdiff_t>(lost));
    leg.loseBytes -= lost;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = 0xFF;
        if (leg.line.size() > 0) {
            b = leg.line.front();
            leg.line.pop_front();
        }
        // A B-channel carries each byte's bit 0 first: bits slipped late
        // come from the top of the byte before.
        const unsigned both = (static_cast<unsigned>(b) << 8) | leg.slipCarry;
        leg.slipCarry = b;
        // The new byte sits above the previous one and the window shifts right by 8 - slipBits.
        // slipBits 0 gives the byte unchanged; slipBits 1 with byte 0x01 after 0x80 gives 0x03.
        block[i] = static_cast<uint8_t>(both >> (8 - leg.slipBits));
    }
    // Only the entries this block adds are sorted and merged; older entries all name earlier
    // bytes.
    const size_t notedBefore = leg.inverted.size();
    if (leg.errorRate > 0) InvertBits(leg, block, n);
    FlipChosenBits(leg, block, n);
    SortNotedSince(leg, notedBefore);
    // Advanced only after the flips, which locate their bytes from clocked as this block's start.
    leg.clocked += static_cast<int64_t>(n);
    // The capture gets the impaired bytes even before or after B3, so it follows line time.
    if (leg.capture) std::fwrite(block, 1, n, leg.capture);
    if (!leg.b3) return;
    // A stalled card counts no answers: its lines deliver on regardless.
    if (leg.outstanding >= kMaxOutstanding && !IsStalled(m_clockUs)) {  // lost, as on a real line
        ++leg.overruns;
        ++m_overruns;
        TraceStarved(call, leg, "receiver");
        return;
    }
    ++leg.outstanding;
    const uint16_t handle = leg.nextHandle++;
    Send(leg.app,
         MessageWriter(leg.app, CAPI_DATA_B3, CAPI_IND, 0).Dword(leg.ncci).Dword(0).Word(static_cast<uint32_t>(n))
             .Word(handle).Word(0).Qword(0).Done(),
         block, n);
}

void CExchange::NoteInverted(Leg& leg, int64_t byte, uint8_t mask) {
    // A bounded record: a test line runs for seconds, not for days.
    constexpr size_t kMostNoted = 1 << 16;
    // Zero masks are not recorded. Past 65536 entries new inversions are still applied and counted
    // in bitsFlipped, but not listed.
    if (mask != 0 && leg.inverted.size() < kMostNoted) leg.inverted.emplace_back(byte, mask);
}

void CExchange::SortNotedSince(Leg& leg, size_t from) {
    auto& v = leg.inverted;
    // Stable, so entries for one byte keep the order they were made in.
    std::stable_sort(v.begin() + static_cast<std::ptrdiff_t>(from), v.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    // One entry a byte: both kinds of inversion in one byte, as the byte shows them.
    size_t kept = from;
    for (size_t i = from; i < v.size(); ++i) {
        if (kept > from && v[kept - 1].first == v[i].first) {
            // XOR merges entries for one byte, so an error and a chosen flip on the same bit
            // cancel: 0x04 with 0x04 leaves 0, and that entry is removed.
            v[kept - 1].second ^= v[i].second;
            if (v[kept - 1].second == 0) --kept;
            continue;
        }
        v[kept++] = v[i];
    }
    v.resize(kept);
}

void CExchange::FlipChosenBits(Leg& leg, uint8_t* block, size_t n) {
    const int64_t end = leg.clocked + static_cast<int64_t>(n);
    // Visits requested flips from the lowest byte up to this block's end, erasing each as it goes.
    for (auto it = leg.flips.begin(); it != leg.flips.end() && it->first < end; it = leg.flips.erase(it)) {
        // Entries for bytes already clocked are erased without effect; Query refuses new ones.
        if (it->first < leg.clocked) continue;
        block[it->first - leg.clocked] ^= it->second;
        leg.bitsFlipped += std::popcount(it->second);
        NoteInverted(leg, it->first, it->second);
    }
}

void CExchange::InvertBits(Leg& leg, uint8_t* block, size_t n) {
    // bitsToError is the next error's bit offset from this block's start; bit k of a byte is
    // counted from its top bit.
    for (int64_t bit = leg.bitsToError; bit < static_cast<int64_t>(8 * n);) {
        block[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        ++leg.bitsFlipped;
        NoteInverted(leg, leg.clocked + bit / 8, static_cast<uint8_t>(0x80 >> (bit % 8)));
        // The next error lies 1 + gap bits on, so two errors never hit the same bit.
        bit += 1 + BitsBeforeError(leg.errorState, leg.errorRate);
        leg.bitsToError = bit;
    }
    // Makes the offset relative to the next block: 1300 with a 160-byte block (1280 bits) leaves
    // 20.
    leg.bitsToError -= static_cast<int64_t>(8 * n);
}

void CExchange::Advance(int64_t nowUs) {
    // The first call fixes the start time.
    if (m_startUs < 0) m_startUs = nowUs;
    m_clockUs = nowUs;
    // Indexed rather than range loop; FailCaller adds no calls.
    for (size_t i = 0; i < m_calls.size(); ++i) {
        Call& call = *m_calls[i];
        // The deadline is zeroed so it fires once: no answer if anyone was offered the call,
        // otherwise no user responding.
        if (!call.answered && !call.legs[0].cleared && call.noAnswerDeadlineUs && nowUs >= call.noAnswerDeadlineUs) {
            call.noAnswerDeadlineUs = 0;
            FailCaller(call, call.offered ? CAPI_CAUSE_NO_ANSWER : CAPI_CAUSE_NO_USER_RESPONDING);
        }
        if (!call.answered) continue;
        for (int s = 0; s < 2; ++s) {
            Leg& leg = call.legs[s];
            if (leg.cleared || leg.nextTickUs == 0 || !m_apps.count(leg.app)) continue;
            const int64_t period = static_cast<int64_t>(m_apps[leg.app].blockLength) * 1000000 / kBytesPerSecond;
            if (nowUs - leg.nextTickUs > kMaxCatchUpUs) leg.nextTickUs = nowUs;  // the daemon was held up
            // Works off each due block in turn: a lag of 150 ms at 20 ms periods clocks 8 blocks
            // now.
            while (nowUs >= leg.nextTickUs && !leg.cleared) {
                ClockLeg(call, s);
                leg.nextTickUs += period;
            }
        }
    }
}

int64_t CExchange::NextEventUs(int64_t nowUs) const {
    // At most 50 ms and never negative; the earliest stall end, no-answer deadline or leg tick,
    // with overdue ones giving 0.
    int64_t next = 50000;
    if (IsStalled(nowUs)) next = std::min(next, m_stalledUntilUs - nowUs);
    for (const auto& c : m_calls) {
        if (!c->answered && c->noAnswerDeadlineUs) next = std::min(next, c->noAnswerDeadlineUs - nowUs);
        for (const Leg& leg : c->legs) {
            if (!leg.cleared && leg.nextTickUs) next = std::min(next, leg.nextTickUs - nowUs);
        }
    }
    return std::max<int64_t>(next, 0);
}

void CExchange::Sweep() {
    m_calls.erase(std::remove_if(m_calls.begin(), m_calls.end(),
                                 [this](const std::unique_ptr<Call>& c) {
                                     // Acknowledged offers go first, so a call whose last offer
                                     // was just released can be removed in the same pass.
                                     c->offers.erase(std::remove_if(c->offers.begin(), c->offers.end(),
                                                                    [](const Leg& l) { return l.released; }),
                                                     c->offers.end());
                                     // A leg is done when released or when its application is
                                     // gone; a callee slot with app 0 never existed.
                                     const bool done = (c->legs[0].released || !m_apps.count(c->legs[0].app)) &&
                                                       (c->legs[1].app == 0 || c->legs[1].released ||
                                                        !m_apps.count(c->legs[1].app)) &&
                                                       c->offers.empty();
                                     if (done) {
                                         for (Leg& leg : c->legs) CloseCapture(leg);
                                     }
                                     return done;
                                 }),
                  m_calls.end());
}

CExchange::Leg* CExchange::FindChannel(int controller, int channel) {
    for (auto& c : m_calls) {
        for (Leg& leg : c->legs) {
            // Only call legs still holding the channel, never offers; the first match is used.
            if (leg.controller == controller && leg.channel == channel && !leg.cleared) return &leg;
        }
    }
    return nullptr;
}

uint16_t CExchange::Profile(uint32_t controller, uint8_t* out) const {
    // The first word is the controller count; controller 0 asks for that count only.
    std::memset(out, 0, 64);
    const uint16_t count = static_cast<uint16_t>(m_config.controllers.size());
    out[0] = static_cast<uint8_t>(count);
    out[1] = static_cast<uint8_t>(count >> 8);
    if (controller == 0) return CAPI_NOERROR;
    const ExchangeController* c = FindController(static_cast<int>(controller));
    if (!c) return CAPI_ILLCONTRPLCINCCI;
    out[2] = static_cast<uint8_t>(c->channels);
    out[4] = 0x01;   // internal controller
    out[8] = 0x02;   // B1: 64 kbit/s transparent with byte framing
    out[12] = 0x02;  // B2: transparent
    out[16] = 0x01;  // B3: transparent
    return CAPI_NOERROR;
}

std::string CExchange::Query(const std::string& line, int64_t nowUs) {
    // Runs due blocks first, so a request applies from this moment on.
    Advance(nowUs);
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "active") return std::to_string(ActiveCalls());
    if (verb == "manufacturer") return m_config.manufacturer;
    if (verb == "busy" || verb == "free") {
        std::string number;
        if (!(words >> number)) return "error: busy <number>";
        if (verb == "busy") m_busyNumbers.insert(number);
        else m_busyNumbers.erase(number);
        return "ok";
    }
    if (verb == "delay" || verb == "loss" || verb == "slip") {
        int controller = 0, channel = -1, amount = -1;
        if (!(words >> controller >> channel >> amount) || amount < 0) return "error: " + verb + " <controller> <channel> <n>";
        Leg* leg = FindChannel(controller, channel);
        if (!leg) return "error: no call on that channel";
        // Delay is in ms: 20 ms puts 160 bytes of 0xFF ahead of what is on the line.
        if (verb == "delay") leg->line.insert(leg->line.begin(), static_cast<size_t>(amount) * kBytesPerSecond / 1000, 0xFF);
        if (verb == "loss") leg->loseBytes += static_cast<size_t>(amount);
        // Slips add up modulo 8: 5 then 4 leaves 1.
        if (verb == "slip") leg->slipBits = (leg->slipBits + amount) % 8;
        return "ok";
    }
    if (verb == "hold") {
        int controller = 0, channel = -1;
        long bytes = -1, after = 0;
        // after is optional; without it the hold starts at the next sender block.
        if (!(words >> controller >> channel >> bytes) || bytes <= 0 || (words >> after && after < 0))
            return "error: hold <controller> <channel> <bytes> [<after>]";
        Leg* leg = FindChannel(controller, channel);
        if (!leg) return "error: no call on that channel";
        leg->holdAfter = static_cast<size_t>(after);
        leg->holdBytes = static_cast<size_t>(bytes);
        leg->holdArmed = false;
        leg->holding = false;
        return "ok";
    }
    if (verb == "starved") {
        int controller = 0, channel = -1;
        // Totals over all calls unless a channel is named.
        int underruns = m_underruns, overruns = m_overruns;
        if (words >> controller) {
            if (!(words >> channel)) return "error: starved [<controller> <channel>]";
            const Leg* leg = FindChannel(controller, channel);
            if (!leg) return "error: no call on that channel";
            underruns = leg->underruns;
            overruns = leg->overruns;
        }
        return "underrun " + std::to_string(underruns) + " overrun " + std::to_string(overruns);
    }
    // Counts of a channel's direction: fill, flipped, clocked.
    static const std::pair<const char*, int64_t Leg::*> kCounts[] = {
        {"fill", &Leg::fillBytes}, {"flipped", &Leg::bitsFlipped}, {"clocked", &Leg::clocked}};
    for (const auto& [name, count] : kCounts) {
        if (verb != name) continue;
        int controller = 0, channel = -1;
        if (!(words >> controller >> channel)) return "error: " + verb + " <controller> <channel>";
        const Leg* leg = FindChannel(controller, channel);
        if (!leg) return "error: no call on that channel";
        return std::to_string(leg->*count);
    }
    if (verb == "errors") {
        int controller = 0, channel = -1;
        double rate = -1;
        uint64_t seed = 0;
        if (!(words >> controller >> channel >> rate >> seed) || rate < 0 || rate >= 1)
            return "error: errors <controller> <channel> <rate> <seed>";
        Leg* leg = FindChannel(controller, channel);
        if (!leg) return "error: no call on that channel";
        // A rate of 0 turns errors off; the same seed repeats the same errors.
        leg->errorRate = rate;
        leg->errorState = seed;
        leg->bitsToError = rate > 0 ? BitsBeforeError(leg->errorState, rate) : 0;
        return "ok";
    }
    if (verb == "flip") {
        int controller = 0, channel = -1, mask = 0;
        int64_t byte = -1;
        if (!(words >> controller >> channel >> byte >> mask) || mask <= 0 || mask > 255)
            return "error: flip <controller> <channel> <byte> <mask>";
        Leg* leg = FindChannel(controller, channel);
        if (!leg) return "error: no call on that channel";
        // byte counts from the first byte clocked towards this leg. Flips on one byte XOR
        // together, so the same mask twice cancels.
        if (byte < leg->clocked) return "error: that byte has been clocked";
        leg->flips[byte] ^= static_cast<uint8_t>(mask);
        return "ok";
    }
    if (verb == "inverted") {
        int controller = 0, channel = -1;
        size_t from = 0;
        if (!(words >> controller >> channel >> from)) return "error: inverted <controller> <channel> <from>";
        const Leg* leg = FindChannel(controller, channel);
        if (!leg) return "error: no call on that channel";
        // Total entry count, then up to 200 entries from index from, each as byte:mask.
        std::string reply = std::to_string(leg->inverted.size());
        for (size_t i = from; i < leg->inverted.size() && i < from + 200; ++i)
            reply += " " + std::to_string(leg->inverted[i].first) + ":" + std::to_string(leg->inverted[i].second);
        return reply;
    }
    if (verb == "stall") {
        long ms = -1;
        if (!(words >> ms) || ms < 0) return "error: stall <ms>";
        // Until then ClockLeg delivers without regard to unanswered blocks.
        m_stalledUntilUs = nowUs + static_cast<int64_t>(ms) * 1000;
        return "ok";
    }
    if (verb == "drop") {
        int controller = 0, channel = -1;
        if (!(words >> controller >> channel)) return "error: drop <controller> <channel>";
        for (auto& c : m_calls) {
            for (int s = 0; s < 2; ++s) {
                const Leg& leg = c->legs[s];
                if (leg.controller == controller && leg.channel == channel && !leg.cleared) {
                    // The dropped side is told the same cause as the far side, not 0.
                    ClearCall(*c, s, 0x34A9, false);  // temporary failure
                    SendDisconnect(c->legs[s], 0x34A9);
                    return "ok";
                }
            }
        }
        return "error: no call on that channel";
    }
    return "error: unknown request";
}

/*
 * Generates hostile datagrams and sends them from one thread at a fixed rate, alternating between
 * the Mirva 2 group and the companion link. make draws a kind of datagram and builds it from
 * random bytes, templates, mutations or crafted edge cases. It repeats until allowed accepts the
 * result. allowed parses each candidate the way the server reads it and refuses the ones that
 * would grow the server's state by design. Every random choice draws from one generator seeded in
 * the constructor.
 */
#include "HostileSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../tests/support/NetTestSupport.h"

namespace {

// The device names a zarn_encoder reading may carry; allowed refuses any other string name.
const char* const kPool[] = {"H0", "H1", "H2", "H3"};
// Ids put into companion messages, each chosen uniformly by templateMessage.
const char* const kCompanionIds[] = {"KF-A", "KF-B", "KF-unknown"};

// Monotonic nanoseconds, used for the once-a-second limit on device_announcement.
int64_t monotonicNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool inPool(const std::string& name) {
    for (const char* p : kPool)
        if (name == p) return true;
    return false;
}

}  // namespace

HostileSender::HostileSender(int perSecond, uint32_t seed) : perSecond(perSecond), random(seed) {
    fd = nettest::openLoopbackMulticastSender();
    // Bound to loopback, so that the companion link, which takes loopback senders only,
    // reads these datagrams through to the JSON.
    sockaddr_in local = nettest::loopbackAddress(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
}

HostileSender::~HostileSender() {
    stop();
    if (fd >= 0) ::close(fd);
}

void HostileSender::start() {
    if (sender.joinable()) return;
    stopping = false;
    sender = std::thread([this] { run(); });
}

void HostileSender::stop() {
    stopping = true;
    if (sender.joinable()) sender.join();
}

// The length is uniform over 0..maxLength inclusive, and each byte over all 256 values, NUL
// included.
std::string HostileSender::randomBytes(size_t maxLength) {
    size_t length = std::uniform_int_distribution<size_t>(0, maxLength)(random);
    std::string out(length, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
}

std::string HostileSender::randomJsonValue(int depth) {
    // Eighteen outcomes, 0 to 17, where 17 gives a random int32. Cases 3 and 4 lie one past the
    // int32 range, and 10 is 2^64.
    switch (std::uniform_int_distribution<int>(0, 17)(random)) {
        case 0: return "null";
        case 1: return "true";
        case 2: return "false";
        case 3: return "2147483648";
        case 4: return "-2147483649";
        case 5: return "1e20";
        case 6: return "-1e300";
        case 7: return "1e400";  // not a double: a parse error
        case 8: return "12.7";
        case 9: return "-0";
        case 10: return "18446744073709551616";
        case 11: return "\"12\"";
        case 12: return "\"\xff\xfe invalid UTF-8\"";
        case 13: return "\"" + std::string(std::uniform_int_distribution<int>(0, 900)(random), 'x') + "\"";
        case 14: return "\"\\u0000\\ud800 lone surrogate\"";
        // depth bounds the recursion: randomJsonValue(2) nests arrays or objects at most three
        // levels deep.
        case 15: return depth > 0 ? "[" + randomJsonValue(depth - 1) + "," + randomJsonValue(depth - 1) + "]" : "[]";
        case 16: return depth > 0 ? "{\"a\":" + randomJsonValue(depth - 1) + "}" : "{}";
        default: return std::to_string(static_cast<int32_t>(random()));
    }
}

std::string HostileSender::templateMessage(bool forMirva2) {
    std::uniform_int_distribution<int> pick(0, 99);
    // Drawn before the branch, so it uses up generator state even for the device_report shape,
    // which ignores it.
    std::string value = randomJsonValue(2);
    if (forMirva2) {
        const char* name = kPool[random() % 4];
        // Three shapes: a well-formed reading with a random RawValue, a reading with a random
        // DeviceName and Timecode, or a device_report with a list of interfaces.
        switch (pick(random) % 3) {
            case 0:
                return std::string("{\"type\":\"zarn_encoder\",\"DeviceName\":\"") + name + "\",\"RawValue\":" + value +
                       ",\"Timecode\":\"Free Run\"}";
            case 1:
                return std::string("{\"type\":\"zarn_encoder\",\"DeviceName\":") + value + ",\"RawValue\":5,\"Timecode\":" +
                       randomJsonValue(1) + "}";
            default: {
                std::string interfaces = "[";
                // One to six entries, each a plain interface, one with a random Data, one with a
                // malformed Data string, or a random value.
                int count = 1 + pick(random) % 6;
                for (int i = 0; i < count; ++i) {
                    if (i) interfaces += ",";
                    switch (pick(random) % 4) {
                        case 0: interfaces += "{\"Protocol\":\"Teska Encoder\",\"sentCommand\":\"JGcK\",\"Data\":\"MTIzCg==\"}"; break;
                        case 1: interfaces += "{\"Protocol\":\"Teska Encoder\",\"sentCommand\":\"JGcK\",\"Data\":" + randomJsonValue(1) + "}"; break;
                        case 2: interfaces += "{\"Protocol\":\"Teska Encoder\",\"sentCommand\":\"JGcK\",\"Data\":\"%%%===\\u00e9\"}"; break;
                        default: interfaces += randomJsonValue(1);
                    }
                }
                interfaces += "]";
                // pick gives 0..99, so one time in five the whole list becomes a random value.
                if (pick(random) < 20) interfaces = randomJsonValue(2);
                return "{\"type\":\"device_report\",\"Timecode\":\"Free Run\",\"interfaces\":" + interfaces + "}";
            }
        }
    }
    // Companion shapes: a report with a random value, a report with a random id, or a random type.
    const char* id = kCompanionIds[random() % 3];
    switch (pick(random) % 3) {
        case 0: return std::string("{\"type\":\"encoderReport\",\"id\":\"") + id + "\",\"value\":" + value + "}";
        case 1: return "{\"type\":\"encoderReport\",\"id\":" + value + ",\"value\":7}";
        default: return "{\"type\":" + value + ",\"id\":\"" + id + "\"}";
    }
}

std::string HostileSender::mutate(std::string text) {
    int edits = std::uniform_int_distribution<int>(1, 8)(random);
    // One to eight edits; the loop ends early if deletions empty the text, because random() % size
    // needs a nonempty text.
    for (int e = 0; e < edits && !text.empty(); ++e) {
        size_t at = random() % text.size();
        switch (random() % 4) {
            case 0: text[at] = static_cast<char>(random() & 0xFF); break;
            // erase clamps the count to what remains, so an edit near the end removes fewer bytes.
            case 1: text.erase(at, 1 + random() % 4); break;
            // Nine candidates, and index 8 is the NUL written in the literal, so a NUL can be
            // inserted mid-text.
            case 2: text.insert(at, 1, "{}[]\",:\\\0"[random() % 9]); break;
            default: text.insert(at, randomBytes(8)); break;
        }
    }
    return text;
}

// Oversized and unparsable datagrams pass, as do non-objects and objects without a string type;
// only the state-growing cases below are refused.
bool HostileSender::allowed(const std::string& datagram) {
    // Read as the server reads it: up to the first NUL, at most 1000 bytes.
    if (datagram.size() > 1000) return true;
    size_t end = datagram.find('\0');
    // find gives npos when there is no NUL, and substr then keeps the whole text. A parse error
    // yields a discarded value, which is not an object.
    nlohmann::json parsed = nlohmann::json::parse(datagram.substr(0, end), nullptr, false);
    if (!parsed.is_object()) return true;
    auto type = parsed.find("type");
    if (type == parsed.end() || !type->is_string()) return true;
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "connectReport") return false;
    if (t == "device_announcement") {
        int64_t now = monotonicNs();
        // At most one announcement per second, measured from the last one allowed; refused ones
        // leave the clock as it was.
        if (now - lastAnnouncementNs < 1000000000) return false;
        lastAnnouncementNs = now;
        return true;
    }
    auto timecode = parsed.find("Timecode");
    // A missing or non-string Timecode passes; only a string other than Free Run is refused.
    if (timecode != parsed.end() && timecode->is_string() && timecode->get_ref<const std::string&>() != "Free Run")
        return false;
    if (t == "zarn_encoder") {
        auto name = parsed.find("DeviceName");
        // This check goes by type, so a zarn_encoder bound for the companion link is checked too;
        // a non-string name passes.
        if (name != parsed.end() && name->is_string() && !inPool(name->get_ref<const std::string&>())) return false;
    }
    return true;
}

std::string HostileSender::make(bool forMirva2) {
    for (;;) {
        std::string out;
        // Shares out of 100: 20 random bytes, 35 mutated templates and 25 plain templates. Deep
        // nesting, size edge, NUL tail and non-object get 4 each, announcements 1, and random type
        // strings 3.
        int kind = std::uniform_int_distribution<int>(0, 99)(random);
        if (kind < 20) {
            out = randomBytes(1200);
        } else if (kind < 55) {
            out = mutate(templateMessage(forMirva2));
        } else if (kind < 80) {
            out = templateMessage(forMirva2);
        } else if (kind < 84) {
            // Deep nesting, within the size limit.
            int depth = std::uniform_int_distribution<int>(100, 499)(random);
            // 100 to 499 levels make 200 to 998 bytes, under the 1000-byte limit.
            out = std::string(depth, '[') + std::string(depth, ']');
        } else if (kind < 88) {
            // Exactly at the limit, and one byte over it.
            out = "{\"type\":\"zarn_encoder\",\"DeviceName\":\"H1\",\"RawValue\":1,\"Timecode\":\"Free Run\",\"pad\":\"";
            size_t target = (random() & 1) ? 1000 : 1001;
            // The padding makes the total exactly target, closing two bytes included: 1000 passes
            // the size limit and 1001 exceeds it.
            out += std::string(target - out.size() - 2, 'p');
            out += "\"}";
        } else if (kind < 92) {
            // A valid message, a NUL, and more bytes.
            out = templateMessage(forMirva2);
            out.push_back('\0');
            out += randomBytes(100);
        } else if (kind < 96) {
            out = randomJsonValue(3);  // not an object
        } else if (kind < 97) {
            out = "{\"type\":\"device_announcement\"}";
        } else {
            out = "{\"type\":\"" + randomBytes(30) + "\"}";
        }
        // A refused datagram is replaced by a new draw, so the filter does not lower the send
        // rate.
        if (allowed(out)) return out;
    }
}

void HostileSender::run() {
    // Timer slack of the default 50 us would show as jitter of the sends.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sockaddr_in group = nettest::ipv4Address("236.12.12.12", 60607);
    sockaddr_in link = nettest::loopbackAddress(3002);
    const int64_t period = 1000000000 / perSecond;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (uint64_t n = 0; !stopping; ++n) {
        // Even sends go to the group and odd ones to the link, so each gets half of perSecond.
        bool mirva2 = (n & 1) == 0;
        std::string datagram = make(mirva2);
        const sockaddr_in& to = mirva2 ? group : link;
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        // This counts attempts; the result of sendto is not checked.
        ++(mirva2 ? toMirva2 : toCompanion);
        // Steps from the start time keep the rate: 200 per second gives steps of 5000000 ns.
        next.tv_nsec += period;
        while (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

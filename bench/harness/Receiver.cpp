/*
 * Opens one UDP socket, on the harness group or a loopback port, and records kernel receive times
 * per camera. drain reads datagrams in batches and hands each one to take. take finds the camera
 * in the text and files the time as a JSON arrival, or as an OSC raw or mapped arrival. Anything
 * it cannot place counts as unknown. finish reads the socket's drop count once reading is over.
 */
#include "Receiver.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

const char* const kGroup = "236.12.12.12";
const unsigned short kGroupPort = 60608;
// The harness's camera names are "Camera N", N from 1.
const char kCameraPrefix[] = "Camera ";

// N - 1 of a text that starts with "Camera N", or -1.
int cameraIndex(const char* text, const char* end, const char** after) {
    size_t prefix = sizeof(kCameraPrefix) - 1;
    // There must be at least one byte after the prefix. "Camera 12" gives 11, with after just past
    // the 2; "Camera 0" or "Camera x" gives -1.
    if (static_cast<size_t>(end - text) <= prefix || std::memcmp(text, kCameraPrefix, prefix) != 0) return -1;
    const char* p = text + prefix;
    int n = 0;
    bool digits = false;
    while (p < end && *p >= '0' && *p <= '9') {
        n = n * 10 + (*p - '0');
        digits = true;
        ++p;
        // This cap ends long digit strings before n can overflow.
        if (n > 1000000) return -1;
    }
    if (!digits || n < 1) return -1;
    *after = p;
    return n - 1;
}

const char* findText(const char* data, size_t length, const char* text) {
    size_t n = std::strlen(text);
    if (length < n) return nullptr;
    // Finds the first match anywhere in the datagram; null when the text is absent.
    const void* at = memmem(data, length, text, n);
    return static_cast<const char*>(at);
}

}  // namespace

Receiver::Receiver(std::string label, Kind kind, unsigned short port, int cameraCount, size_t expectedPerCamera)
    : label(std::move(label)), kind(kind), port(port), arrivals(cameraCount), mappedArrivals(cameraCount) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
    // As deep a queue as an unprivileged socket may have: a late wake-up must not cost data.
    int size = 64 << 20;
    // SO_RCVBUFFORCE needs privilege; without it SO_RCVBUF applies, which the kernel caps at its
    // configured maximum.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    bool bound;
    // Port 0 selects the group: the socket binds 60608 on every address and joins the group on the
    // loopback interface.
    if (port == 0) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        local.sin_port = htons(kGroupPort);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
        ip_mreq membership{};
        inet_pton(AF_INET, kGroup, &membership.imr_multiaddr);
        inet_pton(AF_INET, "127.0.0.1", &membership.imr_interface);
        bound = bound && setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) == 0;
    } else {
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
    }
    // A failed bind leaves fd at -1, so drain and finish then do nothing for this receiver.
    if (!bound) {
        ::close(fd);
        fd = -1;
    }
    for (auto& v : arrivals) v.reserve(expectedPerCamera);
    // Only OSC receivers fill mappedArrivals, so only they reserve it.
    if (kind == Kind::Osc)
        for (auto& v : mappedArrivals) v.reserve(expectedPerCamera);
}

Receiver::~Receiver() {
    if (fd >= 0) ::close(fd);
}

void Receiver::finish() {
    if (fd < 0) return;
    // The socket's own count: a drop after the last datagram read is counted too.
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof(info);
    // The length check makes sure the kernel filled the drops slot.
    if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) == 0 && length > SK_MEMINFO_DROPS * sizeof(uint32_t))
        drops = info[SK_MEMINFO_DROPS];
}

void Receiver::take(const char* data, size_t length, int64_t at) {
    ++datagrams;
    const char* end = data + length;
    const char* after = nullptr;
    if (kind == Kind::EncoderData) {
        const char* key = findText(data, length, "\"cameraName\":\"");
        if (!key) {
            ++unknown;
            return;
        }
        // 14 is the length of the key text, so the name starts right after the opening quote.
        int camera = cameraIndex(key + 14, end, &after);
        // A quote must follow the digits directly, so "Camera 1x", or a camera past the count,
        // counts as unknown.
        if (camera < 0 || static_cast<size_t>(camera) >= arrivals.size() || after >= end || *after != '"') {
            ++unknown;
            return;
        }
        arrivals[camera].push_back(at);
        if (keepFocus && camera == 0) {
            const char* focus = findText(data, length, "\"focusRaw\":");
            if (focus) {
                // 11 skips the key text; strtol reads the number after it, or gives 0 if there is
                // none.
                int32_t value = static_cast<int32_t>(std::strtol(focus + 11, nullptr, 10));
                focusValues.push_back({at, value});
                latestFocus = value;
            }
        }
        return;
    }
    // "/mirva/Camera N/raw" or "/mirva/Camera N/mapped", NUL-terminated.
    if (length < 8 || std::memcmp(data, "/mirva/", 7) != 0) {
        ++unknown;
        return;
    }
    const char* nul = static_cast<const char*>(std::memchr(data, 0, length));
    if (!nul) {
        ++unknown;
        return;
    }
    int camera = cameraIndex(data + 7, nul, &after);
    if (camera < 0 || static_cast<size_t>(camera) >= arrivals.size()) {
        ++unknown;
        return;
    }
    // rest is the address length after the number, so only an exact /raw or /mapped suffix is
    // filed.
    size_t rest = static_cast<size_t>(nul - after);
    if (rest == 4 && std::memcmp(after, "/raw", 4) == 0)
        arrivals[camera].push_back(at);
    else if (rest == 7 && std::memcmp(after, "/mapped", 7) == 0)
        mappedArrivals[camera].push_back(at);
    else
        ++unknown;
}

bool Receiver::drain() {
    constexpr int kBatch = 64;
    struct Buffers {
        char data[kBatch][2048];
        char control[kBatch][CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(uint32_t))];
    };
    // 64 buffers of 2048 bytes each, static and per thread, kept off the stack.
    static thread_local Buffers buffers;
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    bool any = false;
    while (fd >= 0) {
        for (int i = 0; i < kBatch; ++i) {
            vectors[i] = {buffers.data[i], sizeof(buffers.data[i])};
            // Reset every round, because recvmmsg rewrites the control lengths.
            messages[i].msg_hdr = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_control = buffers.control[i];
            messages[i].msg_hdr.msg_controllen = sizeof(buffers.control[i]);
        }
        int n = ::recvmmsg(fd, messages, kBatch, MSG_DONTWAIT, nullptr);
        if (n <= 0) break;
        any = true;
        for (int i = 0; i < n; ++i) {
            int64_t at = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&messages[i].msg_hdr); c; c = CMSG_NXTHDR(&messages[i].msg_hdr, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t;
                    std::memcpy(&t, CMSG_DATA(c), sizeof(t));
                    at = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
                }
            }
            // Without a kernel stamp, the current realtime clock is used, the same clock the stamp
            // reads.
            if (at == 0) {
                timespec t;
                clock_gettime(CLOCK_REALTIME, &t);
                at = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
            }
            take(buffers.data[i], messages[i].msg_len, at);
        }
        // A short batch means the queue is empty for now; a full batch may leave more, so the loop
        // reads again.
        if (n < kBatch) break;
    }
    // Reports whether anything was read; ReceiveLoop's final loop repeats drain until this is
    // false.
    return any;
}

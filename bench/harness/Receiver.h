#pragma once
// One destination of the server (the group, a unicast or an OSC port) as the harness sees it:
// a socket whose datagrams are stamped by the kernel on arrival (SO_TIMESTAMPNS,
// CLOCK_REALTIME), so that when the reader gets to them does not show as jitter of the
// sender, and whose drop count the socket keeps itself. A ReceiveLoop reads it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Receiver {
public:
    enum class Kind {
        EncoderData,  // "encoder_data" JSON: counted by "cameraName"
        Osc           // "/mirva/<camera>/raw" and "/mapped": counted by address
    };

    // Binds to 127.0.0.1:port, or joins the Mirva 2 group on port 60608 when port is 0.
    // expectedPerCamera: arrivals to make room for beforehand, so that the reading thread does
    // not stop to grow its vectors.
    Receiver(std::string label, Kind kind, unsigned short port, int cameraCount, size_t expectedPerCamera);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    bool ok() const { return fd >= 0; }
    int descriptor() const { return fd; }
    // Reads whatever is queued without waiting; true when there was something.
    bool drain();
    // After the last drain: the socket's drop count.
    void finish();
    // Keeps (arrival, focusRaw) of camera 1's "encoder_data" for the latency figure.
    void keepFocusValues() {
        keepFocus = true;
        focusValues.reserve(1 << 18);
    }

    const std::string label;
    const Kind kind;
    const unsigned short port;

    // Read once stopped. Times are CLOCK_REALTIME nanoseconds.
    std::vector<std::vector<int64_t>> arrivals;        // per camera: "encoder_data" or OSC "/raw"
    std::vector<std::vector<int64_t>> mappedArrivals;  // per camera: OSC "/mapped"
    struct FocusValue {
        int64_t at;
        int32_t focusRaw;
    };
    std::vector<FocusValue> focusValues;
    uint64_t datagrams = 0;   // everything received
    uint64_t unknown = 0;     // received but not one of our cameras' messages
    uint32_t drops = 0;       // dropped by this socket's full queue (SO_MEMINFO at stop)
    std::atomic<int32_t> latestFocus{0};  // camera 1's latest focusRaw, while running

private:
    void take(const char* data, size_t length, int64_t at);

    int fd = -1;
    bool keepFocus = false;
};

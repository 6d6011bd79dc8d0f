// The cost of the two senders: building one "encoder_data" payload, building both OSC
// messages, and one whole release of 8 cameras to the group, 2 unicast and 2 OSC
// destinations on loopback beside plain sendto calls of the same datagrams.
// The socket benchmarks run only inside a private network namespace (scripts/netns.sh).
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/NetTestSupport.h"
#include "Mirva2Sender.h"
#include "OscSender.h"

namespace {

// Each unicast port carries the "encoder_data" JSON and each OSC port carries both OSC messages;
// Sinks binds a receiver to all four on loopback.
const unsigned short kUnicastPorts[] = {9201, 9202};
const unsigned short kOscPorts[] = {9203, 9204};
// Each camera is one release of 7 datagrams: 1 to the group, 1 to each of the 2 unicast ports, and
// the raw and mapped OSC messages to each of the 2 OSC ports. For 8 cameras that is 56.
const int kCameras = 8;

// The index shifts every raw value and the focus value, so no two cameras send identical payloads.
// The names run from "Camera 1" to "Camera 8".
Sample cameraSample(int index) {
    Sample s;
    s.cameraName = "Camera " + std::to_string(index + 1);
    s.focusRaw = 31000 + index;
    s.irisRaw = 12000 + index;
    s.zoomRaw = 45000 + index;
    s.focusMapped = 243.8f + index;
    s.irisMapped = 5.6f;
    s.zoomMapped = 50.7f;
    return s;
}

// The receivers of all destinations and a member of the group, drained by one thread so
// that neither benchmark pays for full receive queues.
class Sinks {
public:
    // Opens five sockets: four bound to the loopback destination ports, and one group member. The
    // member is bound to the group's port on any address and joins the group with a zeroed
    // interface field. SO_REUSEADDR lets that port be shared.
    Sinks() {
        std::vector<unsigned short> ports(std::begin(kUnicastPorts), std::end(kUnicastPorts));
        ports.insert(ports.end(), std::begin(kOscPorts), std::end(kOscPorts));
        for (unsigned short port : ports) {
            int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a = nettest::loopbackAddress(port);
            ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
            fds.push_back(fd);
        }
        int member = ::socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(member, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(Mirva2Sender::kPort);
        ::bind(member, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ip_mreq membership{};
        inet_pton(AF_INET, Mirva2Sender::kGroup, &membership.imr_multiaddr);
        setsockopt(member, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership));
        fds.push_back(member);
        // The 20 ms poll timeout bounds how long `stopping` goes unseen, so the destructor's join
        // waits at most about that long. Each round reads one datagram from each ready socket
        // without blocking. A datagram longer than the buffer is cut short, which is harmless when
        // only draining.
        reader = std::thread([this] {
            std::vector<pollfd> entries;
            for (int fd : fds) entries.push_back({fd, POLLIN, 0});
            char buffer[2048];
            while (!stopping) {
                if (::poll(entries.data(), entries.size(), 20) <= 0) continue;
                for (auto& e : entries)
                    if (e.revents & POLLIN) ::recv(e.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            }
        });
    }
    // The thread is joined before the descriptors are closed, so the reader never polls a closed
    // socket.
    ~Sinks() {
        stopping = true;
        reader.join();
        for (int fd : fds) ::close(fd);
    }

private:
    std::vector<int> fds;
    std::atomic<bool> stopping{false};
    std::thread reader;
};

void BM_EncoderDataPayload(benchmark::State& state) {
    Sample s = cameraSample(0);
    // The timestamp is built once, outside the loop, so only the JSON assembly is timed.
    std::string timestamp = encoderDataTimestamp(std::time(nullptr));
    for (auto _ : state) benchmark::DoNotOptimize(encoderDataJson(s, timestamp));
}
BENCHMARK(BM_EncoderDataPayload);

void BM_OscMessagePair(benchmark::State& state) {
    Sample s = cameraSample(0);
    char raw[OscSender::kBufferSize];
    char mapped[OscSender::kBufferSize];
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeOscRawMessage(raw, sizeof(raw), s.focusRaw, s.irisRaw, s.zoomRaw, s.cameraName));
        benchmark::DoNotOptimize(writeOscMappedMessage(mapped, sizeof(mapped), false, s.focusMapped, s.irisMapped,
                                                       s.zoomMapped, s.cameraName));
        // This keeps the writes into both buffers from being dropped, since only their returned
        // lengths reach DoNotOptimize.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OscMessagePair);

// What the hub does at one release: every camera's sample to both senders.
void BM_ReleaseEightCameras(benchmark::State& state) {
    // Both socket benchmarks send to the multicast group and to fixed ports, so they refuse to run
    // outside the private namespace.
    if (!nettest::insideLoopbackNamespace()) {
        state.SkipWithError("needs a private network namespace (scripts/netns.sh)");
        return;
    }
    Sinks sinks;
    Mirva2Sender mirva2;
    OscSender osc;
    mirva2.setup("0.0.0.0");
    osc.setup();
    for (unsigned short port : kUnicastPorts) mirva2.addDestination("127.0.0.1:" + std::to_string(port));
    for (unsigned short port : kOscPorts) osc.addDestination("127.0.0.1:" + std::to_string(port));
    std::vector<Sample> samples;
    for (int i = 0; i < kCameras; ++i) samples.push_back(cameraSample(i));
    // One iteration is one whole release: all 8 samples, each handed to both senders in the order
    // the hub uses.
    for (auto _ : state) {
        for (const Sample& s : samples) {
            mirva2.send(s);
            osc.send(s);
        }
    }
    state.counters["datagrams"] = kCameras * 7;
}
BENCHMARK(BM_ReleaseEightCameras)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The same 56 datagrams, built beforehand, with nothing but sendto.
void BM_BareSendtoEightCameras(benchmark::State& state) {
    if (!nettest::insideLoopbackNamespace()) {
        state.SkipWithError("needs a private network namespace (scripts/netns.sh)");
        return;
    }
    Sinks sinks;
    int group = nettest::openGroupSender();
    int unicast = ::socket(AF_INET, SOCK_DGRAM, 0);
    int oscSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in groupAddress = nettest::ipv4Address(Mirva2Sender::kGroup, Mirva2Sender::kPort);

    // Holds one camera's finished datagrams, so the timed loop does nothing but system calls.
    struct Prepared {
        std::string json;
        char raw[OscSender::kBufferSize];
        char mapped[OscSender::kBufferSize];
        size_t rawLength, mappedLength;
    };
    std::vector<Prepared> prepared(kCameras);
    std::string timestamp = encoderDataTimestamp(std::time(nullptr));
    for (int i = 0; i < kCameras; ++i) {
        Sample s = cameraSample(i);
        Prepared& p = prepared[i];
        p.json = encoderDataJson(s, timestamp);
        p.rawLength = writeOscRawMessage(p.raw, sizeof(p.raw), s.focusRaw, s.irisRaw, s.zoomRaw, s.cameraName);
        p.mappedLength = writeOscMappedMessage(p.mapped, sizeof(p.mapped), false, s.focusMapped, s.irisMapped,
                                               s.zoomMapped, s.cameraName);
    }
    // The result of sendto is ignored. A failed send still counts as a sent datagram in the
    // timing.
    auto sendTo = [](int fd, const char* data, size_t length, const sockaddr_in& to) {
        ::sendto(fd, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    };
    // The order and the destinations match one release of the senders above, datagram for
    // datagram.
    for (auto _ : state) {
        for (const Prepared& p : prepared) {
            sendTo(group, p.json.data(), p.json.size(), groupAddress);
            for (unsigned short port : kUnicastPorts) sendTo(unicast, p.json.data(), p.json.size(), nettest::loopbackAddress(port));
            for (unsigned short port : kOscPorts) {
                sendTo(oscSocket, p.raw, p.rawLength, nettest::loopbackAddress(port));
                sendTo(oscSocket, p.mapped, p.mappedLength, nettest::loopbackAddress(port));
            }
        }
    }
    state.counters["datagrams"] = kCameras * 7;
    ::close(group);
    ::close(unicast);
    ::close(oscSocket);
}
BENCHMARK(BM_BareSendtoEightCameras)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median time per iteration of each repeated benchmark for the ratio printed at
// the end (loopback sends vary from run to run; the median of five steadies the ratio).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Only error-free "median" aggregate rows are kept, keyed by run name. A skipped benchmark
    // leaves no entry, and then main prints no ratio.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medianNs[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        // Every row, including each single repetition, still goes to the console as usual.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medianNs;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These keys are the names the library gives the two runs under Repetitions(5) and
    // UseRealTime. If either is missing, the lookup fails and the ratio line is left out.
    auto release = reporter.medianNs.find("BM_ReleaseEightCameras/repeats:5/real_time");
    auto bare = reporter.medianNs.find("BM_BareSendtoEightCameras/repeats:5/real_time");
    // The `bare > 0` test guards the division. For example, medians of 90 µs and 60 µs print 1.50.
    if (release != reporter.medianNs.end() && bare != reporter.medianNs.end() && bare->second > 0) {
        std::printf("release of 8 cameras / bare sendto of the same datagrams (medians): %.2f (aim: at most 1.50)\n",
                    release->second / bare->second);
    }
    benchmark::Shutdown();
    // The exit status is 0 whatever the ratio is; the aim appears only in the printed line.
    return 0;
}

// Timing harness and soak run of the real program.
//
//   ServerHarness [--seconds S] [--probe-seconds S] [--only delivery,bare,latency,cost,capacity]
//   ServerHarness --soak SECONDS
//
// Either way it re-executes itself inside a private network namespace (scripts/netns.sh)
// under a virtual display (scripts/xvfb.sh), starts the built MirvaServer beside it from a folder of
// its own with a "settings.xml" it writes, and reads what the server sends with receivers on
// loopback: the group 236.12.12.12:60608, two unicast and two OSC destinations. Every figure
// is printed on a line of its own with its ratio against the ideal; a summary line ends the
// output. The soak run prints one summary line and exits 0 when every check held.
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/support/NetTestSupport.h"
#include "BareLoop.h"
#include "CompanionStandIn.h"
#include "HostileSender.h"
#include "Mirva2Source.h"
#include "ReceiveLoop.h"
#include "Receiver.h"
#include "ServerRun.h"

namespace fs = std::filesystem;

namespace {

// Unicast destinations receive encoder_data, and OSC destinations receive /raw and /mapped. With
// two of each, kDatagramsPerSample comes to 1 + 2 + 2 × 2 = 7 per camera per sample.
const std::vector<unsigned short> kMirva2Ports = {9301, 9302};
const std::vector<unsigned short> kOscPorts = {9303, 9304};
// One "encoder_data" to the group and to each unicast destination, two OSC messages to each
// OSC destination.
const int kDatagramsPerSample = static_cast<int>(1 + kMirva2Ports.size() + 2 * kOscPorts.size());
// Where the first start puts the Cameras window: row 0's focus combo and, in its list, the
// line under "None" (the first source listed).
const int kFocusCombo[2] = {280, 524};
// Clicked after kFocusCombo, once its list is open. Both are fixed pixel positions in the client
// area. If the layout differs, runServer's latency runs end with the assignment failure after
// three attempts.
const int kFocusPick[2] = {270, 581};

// Command-line settings. An empty only list makes wants() accept every part.
struct Options {
    double seconds = 10;
    double probeSeconds = 5;
    std::vector<std::string> only;
    double soakSeconds = 0;
    // Used only by soak. Below 1 the hostile sender is never started.
    double hostileRate = 1000;  // hostile datagrams a second in the soak run
    // When empty, main fills it with the MirvaServer beside the harness binary.
    std::string program;
    bool wants(const std::string& part) const {
        return only.empty() || std::find(only.begin(), only.end(), part) != only.end();
    }
};

// Uses the same clock as the kernel's receive stamps in Receiver, so window bounds, send times and
// arrivals can be compared directly.
int64_t realtimeNs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// The q-quantile (0..1) of values, by the nearest rank.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) return NAN;
    size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    rank = std::min(std::max<size_t>(rank, 1), values.size());
    std::nth_element(values.begin(), values.begin() + static_cast<long>(rank - 1), values.end());
    return values[rank - 1];
}

// The 1-, 5- and 15-minute load averages, printed before and after the measurements to show how
// busy the machine was.
std::string loadText() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The namespace's UDP counters (/proc/net/snmp is per network namespace).
struct UdpCounters {
    unsigned long long sndbufErrors = 0;
};

// /proc/net/snmp has two lines starting "Udp:". The first holds the names and the second the
// values in the same order, and the loop below pairs them. If SndbufErrors is absent the counter
// stays 0.
UdpCounters readUdpCounters() {
    std::ifstream in("/proc/net/snmp");
    std::string header, values, line;
    while (std::getline(in, line)) {
        if (line.rfind("Udp:", 0) != 0) continue;
        if (header.empty())
            header = line;
        else {
            values = line;
            break;
        }
    }
    std::istringstream h(header), v(values);
    std::string name, value;
    UdpCounters out;
    while (h >> name && v >> value)
        if (name == "SndbufErrors") out.sndbufErrors = std::stoull(value);
    return out;
}

// ---------------------------------------------------------------------------------------
// One run of the server and what its receivers saw.
// ---------------------------------------------------------------------------------------

struct Destination {
    std::string label;
    uint64_t received = 0;  // samples, whole run (OSC: the smaller of /raw and /mapped)
    // Taken from the receiver's own drop count, which the socket keeps for the whole run.
    uint64_t lost = 0;      // dropped at the receiving socket
};

struct RunResult {
    bool ok = false;
    std::string why;
    int cameras = 0;
    int rate = 0;
    double window = 0;  // seconds
    std::vector<Destination> destinations;
    // The rise of the namespace-wide SndbufErrors across the run, so it counts failed sends by any
    // UDP sender in the namespace.
    unsigned long long senderErrors = 0;
    double achievedRate = 0;          // per camera, at the group, within the window
    std::vector<double> intervalsMs;  // inter-arrival times at the group, all cameras
    double worstCameraP99Ms = 0;
    std::vector<double> releaseMs;    // first to last datagram of each release
    double cpuPerSecond = 0;
    long residentKb = 0;
    // For each source value, the milliseconds from its send to its first arrival at the group.
    std::vector<double> latenciesMs;
    uint64_t valuesSkipped = 0;  // source values that no sample carried
    // A run whose quit failed still has its figures, but ok stays false and its folder is kept.
    bool quitOk = false;
};

// One capacity probe: the poorest destination's share of the samples sent to it, and the
// achieved rate's share of the set rate. It passes when no destination missed more than
// 0.1 % and the rate held to 99.5 %, the delivery and rate targets.
struct Probe {
    int cameras = 0;
    double delivery = 0;
    double rate = 0;
    // With 5000 sent and 6 lost, delivery is 4994 / 5000 = 0.9988, so the probe fails even if the
    // rate is 0.999.
    bool passes() const { return delivery >= 0.999 && rate >= 0.995; }
};

// delivery is the minimum over destinations, and a destination with nothing sent counts as 0. A
// run with no destinations leaves both figures at 0, so the probe fails.
Probe probeOf(const RunResult& r) {
    Probe p;
    p.cameras = r.cameras;
    if (r.destinations.empty()) return p;
    p.delivery = INFINITY;
    for (const Destination& d : r.destinations) {
        uint64_t sent = d.received + d.lost;
        p.delivery = std::min(p.delivery, sent ? static_cast<double>(d.received) / static_cast<double>(sent) : 0.0);
    }
    p.rate = r.achievedRate / r.rate;
    return p;
}

struct RunPlan {
    std::string name;
    ServerSettings settings;
    bool latency = false;  // a stand-in Mirva 2 source, assigned to camera 1's focus
};

class Harness {
public:
    Harness(Options options, std::string workRoot) : options(std::move(options)), workRoot(std::move(workRoot)) {}

    // Each call starts a fresh server in its own numbered folder under workRoot.
    RunResult runServer(const RunPlan& plan, double seconds);
    // The largest ratio of samples that reached the poorest destination within the window to
    // the samples the sampling rule asks for.
    RunResult bareLoopRun(int cameras, double seconds);
    int capacity(const std::function<Probe(int)>& probe, std::vector<Probe>& probes);
    int soak();

    const Options options;
    const std::string workRoot;

private:
    // The order is fixed: the group first, then the unicast destinations, then the OSC
    // destinations.
    std::vector<std::unique_ptr<Receiver>> makeReceivers(int cameras, size_t expected);
    // Incremented for every server run, so the folder names "1-rate1000", "2-rate500", and so on
    // never collide.
    int runCount = 0;
};

// runServer and soak take receivers[0] as the group, and releaseSpans takes back() as the last OSC
// destination, so the push order matters. Port 0 makes the first receiver join the group.
std::vector<std::unique_ptr<Receiver>> Harness::makeReceivers(int cameras, size_t expected) {
    std::vector<std::unique_ptr<Receiver>> receivers;
    receivers.push_back(std::make_unique<Receiver>("group 236.12.12.12:60608", Receiver::Kind::EncoderData, 0,
                                                   cameras, expected));
    for (unsigned short port : kMirva2Ports)
        receivers.push_back(std::make_unique<Receiver>("unicast 127.0.0.1:" + std::to_string(port),
                                                       Receiver::Kind::EncoderData, port, cameras, expected));
    for (unsigned short port : kOscPorts)
        receivers.push_back(std::make_unique<Receiver>("OSC 127.0.0.1:" + std::to_string(port), Receiver::Kind::Osc,
                                                       port, cameras, expected));
    return receivers;
}

// ReceiveLoop gets non-owning pointers. The unique_ptrs must outlive the loop until stop() has
// returned.
std::vector<Receiver*> pointers(const std::vector<std::unique_ptr<Receiver>>& receivers) {
    std::vector<Receiver*> out;
    for (const auto& r : receivers) out.push_back(r.get());
    return out;
}

// Counts the times in [t0, t1) in a vector sorted in ascending order. For times {5, 10, 15, 20}
// with t0 = 10 and t1 = 20, the two lower bounds sit at indices 1 and 3, giving 2.
uint64_t countIn(const std::vector<int64_t>& times, int64_t t0, int64_t t1) {
    return static_cast<uint64_t>(std::lower_bound(times.begin(), times.end(), t1) -
                                 std::lower_bound(times.begin(), times.end(), t0));
}

// The samples the sampling rule gives in a window: one instant as soon as more than the
// period in whole microseconds has passed, so at best one per (period + 1) microseconds.
double idealSamples(int rate, double seconds) {
    double periodUs = std::floor(1e9 / rate / 1000.0);
    return seconds * 1e6 / (periodUs + 1);
}

// An interval is kept only when both of its arrivals fall in [t0, t1), so gaps that straddle the
// window edges are excluded. The rate is arrivals divided by cameras and by seconds. For example,
// 79920 arrivals for 8 cameras over 10 s gives 999/s.
void intervalsAndRate(const Receiver& group, int cameras, int64_t t0, int64_t t1, RunResult& result) {
    double arrivals = 0;
    for (int c = 0; c < cameras; ++c) {
        const auto& times = group.arrivals[c];
        arrivals += static_cast<double>(countIn(times, t0, t1));
        std::vector<double> camera;
        for (size_t i = 1; i < times.size(); ++i)
            if (times[i - 1] >= t0 && times[i] < t1) camera.push_back(static_cast<double>(times[i] - times[i - 1]) / 1e6);
        result.worstCameraP99Ms = std::max(result.worstCameraP99Ms, quantile(camera, 0.99));
        result.intervalsMs.insert(result.intervalsMs.end(), camera.begin(), camera.end());
    }
    result.window = static_cast<double>(t1 - t0) / 1e9;
    result.achievedRate = arrivals / cameras / result.window;
}

// An OSC sample counts only when both of its messages arrived, hence the smaller of the /raw and
// /mapped counts. received covers the whole run, not just the window.
std::vector<Destination> destinationsOf(const std::vector<std::unique_ptr<Receiver>>& receivers, int cameras) {
    std::vector<Destination> out;
    for (const auto& r : receivers) {
        Destination d;
        d.label = r->label;
        for (int c = 0; c < cameras; ++c) {
            uint64_t n = r->arrivals[c].size();
            if (r->kind == Receiver::Kind::Osc) n = std::min<uint64_t>(n, r->mappedArrivals[c].size());
            d.received += n;
        }
        // On loopback a datagram that sendto took either lands in the receiving socket's queue
        // or is dropped there, where the socket counts it.
        d.lost = r->drops;
        out.push_back(d);
    }
    return out;
}

// For each release in the window: from camera 1's datagram to the group to the last
// camera's "/mapped" message to the last OSC destination, the last datagram of a release.
std::vector<double> releaseSpans(const std::vector<std::unique_ptr<Receiver>>& receivers, int cameras, int64_t t0,
                                 int64_t t1) {
    const auto& first = receivers.front()->arrivals[0];
    const auto& last = receivers.back()->mappedArrivals[cameras - 1];
    std::vector<double> spans;
    for (int64_t at : first) {
        if (at < t0 || at >= t1) continue;
        auto end = std::lower_bound(last.begin(), last.end(), at);
        if (end != last.end()) spans.push_back(static_cast<double>(*end - at) / 1e6);
    }
    return spans;
}

// Receivers and the reading thread start before the server, so its first datagrams are not lost.
// The UDP counters are read before the start so that senderErrors covers only this run. finish
// stops the source and the reader on every early exit and keeps the folder, appending its path and
// the last line of standard error to why.
RunResult Harness::runServer(const RunPlan& plan, double seconds) {
    RunResult result;
    result.cameras = plan.settings.cameras;
    result.rate = plan.settings.rate;
    // Per-camera room: the window plus 20 s for start, settling and quit, with 5% spare. A 10 s
    // run at rate 1000 reserves 31500.
    const size_t expected = static_cast<size_t>((seconds + 20) * std::max(plan.settings.rate, 1) * 1.05);
    auto receivers = makeReceivers(plan.settings.cameras, expected);
    for (auto& r : receivers) {
        if (!r->ok()) {
            result.why = "cannot bind the receiver " + r->label;
            return result;
        }
    }
    Receiver& group = *receivers[0];
    // Only the group keeps focus values, and the latency arithmetic below reads them from there
    // alone.
    if (plan.latency) group.keepFocusValues();
    ReceiveLoop reading(pointers(receivers), ReceiveLoop::Mode::Spin);
    reading.start();

    std::unique_ptr<Mirva2Source> source;
    if (plan.latency) {
        source = std::make_unique<Mirva2Source>("Lat", 1000000);
        source->start();
    }
    UdpCounters before = readUdpCounters();
    ServerRun server(options.program, workRoot, std::to_string(++runCount) + "-" + plan.name);
    auto finish = [&](const std::string& why) {
        result.why = why + " (program output in " + server.folder() + ")";
        auto tail = server.errorTail(1);
        if (!tail.empty()) result.why += "; its standard error ends: " + tail.back();
        if (source) source->stop();
        reading.stop();
        return result;
    };
    if (!server.start(plan.settings)) return finish(server.why());
    if (!server.waitForWindow(40)) return finish(server.why());

    if (plan.latency) {
        // Camera 1's focus reads the stand-in source, picked in the Cameras window.
        bool assigned = false;
        // Up to three attempts, each a one-second pause, the two clicks, then up to 3 s of
        // polling. A non-zero latestFocus means camera 1's encoder_data at the group now carries a
        // value from the source.
        for (int attempt = 0; attempt < 3 && !assigned; ++attempt) {
            sleepSeconds(1);
            server.click(kFocusCombo[0], kFocusCombo[1]);
            server.click(kFocusPick[0], kFocusPick[1]);
            for (int i = 0; i < 30 && !assigned; ++i) {
                assigned = group.latestFocus.load() != 0;
                sleepSeconds(0.1);
            }
        }
        if (!assigned) return finish("camera 1's focus could not be given the stand-in source in the Cameras window");
    }
    sleepSeconds(1);  // the first frames and the settings load are behind us

    // CPU time is sampled at both edges of the window, so start-up work is excluded. 2.0 s of CPU
    // over a 10 s window gives 0.2, or 20% of one core.
    const int64_t t0 = realtimeNs();
    const double cpu0 = server.cpuSeconds();
    sleepSeconds(seconds);
    const int64_t t1 = realtimeNs();
    const double cpu1 = server.cpuSeconds();
    result.residentKb = server.residentKb();
    result.window = static_cast<double>(t1 - t0) / 1e9;
    result.cpuPerSecond = (cpu1 - cpu0) / result.window;

    // Quit comes after the window has closed. why is overwritten only when quit fails, and the 0.2
    // s pause lets the reader take the last queued datagrams before it stops.
    result.quitOk = server.quit(10);
    if (!result.quitOk) result.why = server.why();
    sleepSeconds(0.2);
    if (source) source->stop();
    reading.stop();
    UdpCounters after = readUdpCounters();
    result.senderErrors = after.sndbufErrors - before.sndbufErrors;

    result.destinations = destinationsOf(receivers, plan.settings.cameras);

    // Rate and regularity at the group.
    intervalsAndRate(group, plan.settings.cameras, t0, t1, result);
    result.releaseMs = releaseSpans(receivers, plan.settings.cameras, t0, t1);

    if (plan.latency) {
        // Each value's first arrival at the group, against the time it was sent.
        const std::vector<int64_t>& sent = source->sendTimes;
        // Value v is the v-th send, made at sent[v - 1]. first[v] holds its first group arrival,
        // and 0 marks a value never seen. Slot 0 is unused, and values outside 1..N are ignored.
        std::vector<int64_t> first(sent.size() + 1, 0);
        for (const Receiver::FocusValue& v : group.focusValues)
            if (v.focusRaw > 0 && static_cast<size_t>(v.focusRaw) <= sent.size() && first[v.focusRaw] == 0)
                first[v.focusRaw] = v.at;
        // Values sent within the delay plus 50 ms before t1 are left out, because their output may
        // not fall inside the run. With a 0.1 s delay the cutoff is 150 ms before t1.
        const int64_t lastSend = t1 - static_cast<int64_t>((plan.settings.delaySeconds + 0.05) * 1e9);
        for (size_t v = 1; v <= sent.size(); ++v) {
            if (sent[v - 1] < t0 || sent[v - 1] > lastSend) continue;
            if (first[v] == 0)
                ++result.valuesSkipped;
            else
                result.latenciesMs.push_back(static_cast<double>(first[v] - sent[v - 1]) / 1e6);
        }
    }
    // Only a run that quit cleanly has its folder deleted.
    result.ok = result.quitOk;
    if (result.ok) {
        std::error_code ec;
        fs::remove_all(server.folder(), ec);
    }
    return result;
}

// The same receivers and window arithmetic as runServer, but fed by BareLoop at rate 1000 with no
// program, no quit and no CPU figure, so ok is always true. Receivers are not checked for a failed
// bind here.
RunResult Harness::bareLoopRun(int cameras, double seconds) {
    const size_t expected = static_cast<size_t>((seconds + 2) * 1000 * 1.05);
    auto receivers = makeReceivers(cameras, expected);
    ReceiveLoop reading(pointers(receivers), ReceiveLoop::Mode::Spin);
    reading.start();
    BareLoop loop(cameras, 1000, kMirva2Ports, kOscPorts);
    loop.start();
    sleepSeconds(0.5);
    int64_t t0 = realtimeNs();
    sleepSeconds(seconds);
    int64_t t1 = realtimeNs();
    loop.stop();
    sleepSeconds(0.1);
    reading.stop();
    RunResult result;
    result.cameras = cameras;
    result.rate = 1000;
    result.ok = true;
    result.destinations = destinationsOf(receivers, cameras);
    intervalsAndRate(*receivers[0], cameras, t0, t1, result);
    result.releaseMs = releaseSpans(receivers, cameras, t0, t1);
    return result;
}

// Doubles the number of cameras until a probe fails, then halves the gap.
int Harness::capacity(const std::function<Probe(int)>& probe, std::vector<Probe>& probes) {
    auto passes = [&](int n) {
        probes.push_back(probe(n));
        return probes.back().passes();
    };
    int good = 0, bad = 0;
    for (int n = 8; n <= 2048; n *= 2) {
        if (!passes(n)) {
            bad = n;
            break;
        }
        good = n;
    }
    if (bad == 0) return good;
    if (good == 0) {
        for (int n = 4; n >= 1; n /= 2) {
            if (passes(n)) {
                good = n;
                break;
            }
            bad = n;
        }
        if (good == 0) return 0;
    }
    while (bad - good > std::max(1, good / 16)) {
        int n = (good + bad) / 2;
        (passes(n) ? good : bad) = n;
    }
    return good;
}

// ---------------------------------------------------------------------------------------
// Output.
// ---------------------------------------------------------------------------------------

struct Report {
    int met = 0, missed = 0;
    std::vector<std::string> misses;
    // The compiler checks the format against the arguments. The text is cut at 1023 characters,
    // and each line is flushed so progress shows while the long runs go on.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        std::printf("%s\n", text);
        std::fflush(stdout);
    }
    // Counting is a side effect. Each call sits inside a single line's arguments, so each target
    // is counted exactly once.
    const char* verdict(bool ok, const std::string& what) {
        if (ok) {
            ++met;
            return "met";
        }
        ++missed;
        misses.push_back(what);
        return "MISSED";
    }
};

// A run that failed before any figures exist counts as one miss. Otherwise each destination is
// judged on its own, so one run can miss several targets.
void reportDelivery(Report& report, const RunResult& r) {
    std::string tag = "rate " + std::to_string(r.rate) + ", " + std::to_string(r.cameras) + " cameras";
    if (!r.ok && r.destinations.empty()) {
        report.line("delivery  %-28s  run failed: %s  %s", tag.c_str(), r.why.c_str(),
                    report.verdict(false, "delivery " + tag));
        return;
    }
    for (const Destination& d : r.destinations) {
        uint64_t sent = d.received + d.lost;
        double ratio = sent ? static_cast<double>(d.received) / static_cast<double>(sent) : 0;
        bool ok = sent > 0 && ratio >= 0.999;
        report.line("delivery  %-28s  %-26s received/sent %llu/%llu = %.5f  (target >= 0.999) %s", tag.c_str(),
                    d.label.c_str(), static_cast<unsigned long long>(d.received),
                    static_cast<unsigned long long>(sent), ratio,
                    report.verdict(ok, "delivery " + tag + " " + d.label));
    }
    if (r.senderErrors)
        report.line("delivery  %-28s  %llu sends failed in the sender (UDP SndbufErrors)", tag.c_str(),
                    r.senderErrors);
    // 996/s against 1000/s gives 0.996, which meets the 0.995 target.
    double ratio = r.achievedRate / r.rate;
    report.line("rate      %-28s  achieved %.2f/s / set %d/s = %.5f  (target >= 0.995; the rule's best %.2f/s) %s",
                tag.c_str(), r.achievedRate, r.rate, ratio, idealSamples(r.rate, 1.0),
                report.verdict(ratio >= 0.995, "rate " + tag));
    double period = 1000.0 / r.rate;
    double median = quantile(r.intervalsMs, 0.5), p99 = quantile(r.intervalsMs, 0.99),
           p999 = quantile(r.intervalsMs, 0.999);
    double max = r.intervalsMs.empty() ? NAN : *std::max_element(r.intervalsMs.begin(), r.intervalsMs.end());
    double min = r.intervalsMs.empty() ? NAN : *std::min_element(r.intervalsMs.begin(), r.intervalsMs.end());
    report.line("interval  %-28s  median %.4f ms (%.4f of the period), min %.4f, max %.3f ms", tag.c_str(), median,
                median / period, min, max);
    // At rate 1000 the period is 1 ms, so p99 must lie between 0.75 and 1.25 ms. The rule's best
    // interval, 1.001 ms, already sits 0.001 ms above.
    bool p99ok = std::fabs(p99 - period) <= 0.25;
    report.line("interval  %-28s  p99 %.4f ms = period + %.4f ms (target within 0.25 ms; worst camera %.4f) %s",
                tag.c_str(), p99, p99 - period, r.worstCameraP99Ms, report.verdict(p99ok, "p99 interval " + tag));
    bool p999ok = std::fabs(p999 - period) <= 1.0;
    report.line("interval  %-28s  p99.9 %.4f ms = period + %.4f ms (target within 1 ms) %s", tag.c_str(), p999,
                p999 - period, report.verdict(p999ok, "p99.9 interval " + tag));
    // The per-datagram figure divides the median span by the gaps between datagrams. 8 cameras
    // send 56 datagrams with 55 gaps, so a 0.55 ms median gives 10 µs.
    if (!r.releaseMs.empty())
        report.line("release   %-28s  first to last of a release's %d datagrams: median %.4f ms, p99 %.4f ms (%.2f us a "
                    "datagram)",
                    tag.c_str(), r.cameras * kDatagramsPerSample, quantile(r.releaseMs, 0.5),
                    quantile(r.releaseMs, 0.99), 1000 * quantile(r.releaseMs, 0.5) / (r.cameras * kDatagramsPerSample - 1));
}

// cpuPerSecond is seconds of CPU per second of the window, so 0.25 is printed as 25%.
void reportCost(Report& report, const RunResult& r) {
    report.line("cost      rate %d, %d cameras  CPU %.3f s per s of run (%.1f %% of one core; the hub thread polls "
                "without sleeping), resident %.1f MB",
                r.rate, r.cameras, r.cpuPerSecond, 100 * r.cpuPerSecond, r.residentKb / 1024.0);
}

// Builds "bash netns.sh bash xvfb.sh <this binary> --inside <arguments>", and execvp replaces this
// process with it. The function returns only if bash cannot be started.
int parentMain(int argc, char** argv) {
    std::string self = fs::canonical("/proc/self/exe").string();
    std::string netns = std::string(MIRVA_SOURCE_DIR) + "/scripts/netns.sh";
    std::string xvfb = std::string(MIRVA_SOURCE_DIR) + "/scripts/xvfb.sh";
    std::vector<std::string> args = {"bash", netns, "bash", xvfb, self, "--inside"};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(&a[0]);
    raw.push_back(nullptr);
    execvp("bash", raw.data());
    std::perror("cannot start bash");
    return 2;
}

// Rejects any unknown argument. The value helper needs a following argument whose atof is
// positive, so "--seconds x" (atof 0) fails. --hostile-rate takes any number, including 0. A
// repeated --only appends, and --inside is skipped.
bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](double& target) {
            if (i + 1 >= argc) return false;
            target = std::atof(argv[++i]);
            return target > 0;
        };
        if (a == "--inside") continue;
        if (a == "--seconds") {
            if (!value(options.seconds)) return false;
        } else if (a == "--probe-seconds") {
            if (!value(options.probeSeconds)) return false;
        } else if (a == "--soak") {
            if (!value(options.soakSeconds)) return false;
        } else if (a == "--hostile-rate") {
            if (i + 1 >= argc) return false;
            options.hostileRate = std::atof(argv[++i]);
        } else if (a == "--program") {
            if (i + 1 >= argc) return false;
            options.program = argv[++i];
        } else if (a == "--only") {
            if (i + 1 >= argc) return false;
            std::stringstream list(argv[++i]);
            std::string part;
            while (std::getline(list, part, ',')) options.only.push_back(part);
        } else {
            return false;
        }
    }
    return true;
}

// The CPU name comes from the first "model name" line, with ": " skipped. If no such line exists,
// the name is empty.
std::string machineText() {
    utsname u{};
    uname(&u);
    std::string cpu;
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("model name", 0) == 0) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    }
    return cpu + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores, Linux " + u.release;
}

// Each part starts fresh server runs in a fixed order. The rate-1000, 8-camera run serves both
// delivery and cost. The function returns 0 even when targets are missed, and the summary line
// carries the misses.
int measure(Harness& h) {
    const Options& o = h.options;
    Report report;
    report.line("Mirva Server timing harness: %.1f s per run (capacity probes %.1f s), on %s", o.seconds,
                o.probeSeconds, machineText().c_str());
    report.line("load before: %s", loadText().c_str());

    auto plan = [&o](const std::string& name, int rate, int cameras, double delay, bool latency) {
        RunPlan p;
        p.name = name;
        p.settings.rate = rate;
        p.settings.cameras = cameras;
        p.settings.delaySeconds = delay;
        p.settings.mirva2Ports = kMirva2Ports;
        p.settings.oscPorts = kOscPorts;
        p.latency = latency;
        return p;
    };

    if (o.wants("delivery") || o.wants("cost")) {
        RunResult r = h.runServer(plan("rate1000", 1000, 8, 0, false), o.seconds);
        reportDelivery(report, r);
        if (r.ok) reportCost(report, r);
    }
    if (o.wants("bare")) {
        RunResult r = h.bareLoopRun(8, o.seconds);
        report.line("bare loop, the same datagrams from one thread with plain sendto, for comparison:");
        reportDelivery(report, r);
    }
    if (o.wants("delivery")) {
        // Only delivery and rate are judged here. No cost line is printed for these runs.
        for (int rate : {500, 60}) reportDelivery(report, h.runServer(plan("rate" + std::to_string(rate), rate, 8, 0, false), o.seconds));
    }
    if (o.wants("latency")) {
        double median0 = NAN;
        // Two runs with one camera and delays of 0 and 0.1 s. If the first run fails, median0
        // stays NaN, so the second run's error is NaN and fabs(NaN) < 0.5 is false, which gives a
        // miss.
        for (double delay : {0.0, 0.1}) {
            RunResult r = h.runServer(plan(delay == 0 ? "latency0" : "latency100", 1000, 1, delay, true), o.seconds);
            std::string tag = "delay " + std::to_string(static_cast<int>(delay * 1000)) + " ms";
            if (r.latenciesMs.empty()) {
                report.line("latency   %-28s  run failed: %s %s", tag.c_str(), r.why.c_str(),
                            report.verdict(false, "latency " + tag));
                continue;
            }
            double median = quantile(r.latenciesMs, 0.5), p99 = quantile(r.latenciesMs, 0.99);
            double max = *std::max_element(r.latenciesMs.begin(), r.latenciesMs.end());
            report.line("latency   %-28s  send to first encoder_data over %zu values (%llu never carried): median "
                        "%.4f ms, p99 %.4f ms, max %.3f ms",
                        tag.c_str(), r.latenciesMs.size(), static_cast<unsigned long long>(r.valuesSkipped), median,
                        p99, max);
            if (delay == 0) {
                median0 = median;
                // The target is a p99 below 1.2 ms, the 1 ms period plus 0.2 ms.
                report.line("latency   %-28s  p99 %.4f ms / (period + 0.2 ms) = %.4f  (target < 1) %s", tag.c_str(), p99,
                            p99 / 1.2, report.verdict(p99 < 1.2, "latency p99 " + tag));
            } else {
                // The sampling phase is the same with and without the delay; the medians' gap
                // is what the delay line adds.
                double measured = median - median0;
                // With a median of 100.62 ms and a median0 of 0.61 ms, measured is 100.01 ms, so
                // the error is +0.01 ms, well within 0.5.
                double error = measured - delay * 1000;
                report.line("latency   %-28s  median %.4f - median at delay 0 %.4f = %.4f ms; measured / set delay = "
                            "%.5f, error %+.4f ms (target |error| < 0.5 ms) %s",
                            tag.c_str(), median, median0, measured, measured / (delay * 1000), error,
                            report.verdict(std::fabs(error) < 0.5, "delay error " + tag));
                report.line("latency   %-28s  median error against 100 ms alone (sampling phase included): %+.4f ms",
                            tag.c_str(), median - delay * 1000);
            }
        }
    }
    if (o.wants("cost")) {
        // A 64-camera load, reported for cost and rate without a verdict.
        RunResult r = h.runServer(plan("cost64", 1000, 64, 0, false), o.seconds);
        if (r.ok) {
            reportCost(report, r);
            double ratio = r.achievedRate / r.rate;
            report.line("rate      rate 1000, 64 cameras  achieved %.2f/s / set 1000/s = %.5f", r.achievedRate, ratio);
        } else {
            report.line("cost      rate 1000, 64 cameras  run failed: %s", r.why.c_str());
        }
    }
    if (o.wants("capacity")) {
        std::vector<Probe> serverProbes, bareProbes;
        // Progress goes to standard error, so standard output holds only report lines.
        auto say = [](const char* who, const Probe& p) {
            std::fprintf(stderr, "capacity probe: %s, %d cameras: delivery %.5f, rate %.5f: %s\n", who, p.cameras,
                         p.delivery, p.rate, p.passes() ? "pass" : "fail");
            return p;
        };
        // Each server probe starts its own server run of probeSeconds, so a full search can take
        // dozens of runs.
        int server = h.capacity(
            [&](int n) {
                return say("server", probeOf(h.runServer(plan("capacity" + std::to_string(n), 1000, n, 0, false),
                                                         o.probeSeconds)));
            },
            serverProbes);
        int bare = h.capacity([&](int n) { return say("bare loop", probeOf(h.bareLoopRun(n, o.probeSeconds))); },
                              bareProbes);
        // Produces the form "8:1.0000/0.9990 16:0.9995/0.9980", with cameras, then delivery and
        // rate.
        auto probeText = [](const std::vector<Probe>& probes) {
            std::string out;
            char item[96];
            for (const Probe& p : probes) {
                std::snprintf(item, sizeof(item), "%s%d:%.4f/%.4f", out.empty() ? "" : " ", p.cameras, p.delivery,
                              p.rate);
                out += item;
            }
            return out;
        };
        report.line("capacity  (a probe passes when every destination got >= 0.999 of the samples sent to it and the "
                    "rate held >= 0.995 of 1000/s; probes cameras:delivery/rate)");
        report.line("capacity  server     %d cameras at rate 1000 (probes %s)", server,
                    probeText(serverProbes).c_str());
        report.line("capacity  bare loop  %d cameras (probes %s)", bare, probeText(bareProbes).c_str());
        // A bare loop capacity of 0 gives a ratio of 0, which counts as a miss.
        double ratio = bare > 0 ? static_cast<double>(server) / bare : 0;
        report.line("capacity  server / bare loop = %d / %d = %.3f  (target >= 0.8) %s", server, bare, ratio,
                    report.verdict(ratio >= 0.8, "capacity"));
    }
    report.line("load after: %s", loadText().c_str());
    std::string missed;
    // Misses are joined with "; " in the order they were judged.
    for (const std::string& m : report.misses) missed += (missed.empty() ? "" : "; ") + m;
    report.line("summary: %d targets met, %d missed%s%s", report.met, report.missed, missed.empty() ? "" : ": ",
                missed.c_str());
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Soak.
// ---------------------------------------------------------------------------------------

int Harness::soak() {
    const double seconds = options.soakSeconds;
    // A fixed load of 4 cameras at rate 1000, whatever the soak length.
    const int cameras = 4;
    // The memory baseline is taken at 60 s, or at a third of a shorter run, so a 90 s soak takes
    // it at 30 s.
    const double baselineAt = std::min(60.0, seconds / 3);
    // Per-camera room for the whole soak plus 30 s, at 1000/s with 5% spare.
    const size_t expected = static_cast<size_t>((seconds + 30) * 1000 * 1.05);
    auto receivers = makeReceivers(cameras, expected);
    for (auto& r : receivers) {
        if (!r->ok()) {
            std::printf("soak: FAIL: cannot bind the receiver %s\n", r->label.c_str());
            return 1;
        }
    }
    // Wait mode, unlike the Spin mode the measurements use.
    ReceiveLoop reading(pointers(receivers), ReceiveLoop::Mode::Wait);
    reading.start();
    Receiver& group = *receivers[0];
    Mirva2Source source("SoakLens", 1000000);
    source.start();
    // The seed is taken from the clock and printed in the summary, which identifies the hostile
    // traffic of a failed run.
    uint32_t seed = static_cast<uint32_t>(realtimeNs());
    // The rate is clamped to at least 1 for construction. The sender is started only when
    // hostileRate is at least 1.
    HostileSender hostile(std::max(1, static_cast<int>(options.hostileRate)), seed);

    ServerRun server(options.program, workRoot, "soak");
    std::string self = fs::canonical("/proc/self/exe").string();
    // The script execs this same binary with --companion, which main sends to CompanionStandIn
    // before parsing any option.
    server.installCompanion("#!/bin/sh\nexec " + shellQuote(self) + " --companion\n");
    ServerSettings settings;
    settings.rate = 1000;
    settings.cameras = cameras;
    settings.mirva2Ports = kMirva2Ports;
    settings.oscPorts = kOscPorts;

    std::vector<std::string> failures;
    auto fail = [&](const std::string& why) { failures.push_back(why); };
    long baselineKb = 0, endKb = 0, peakKb = 0;
    double endRate = 0;
    bool windowUp = false;

    // Short-circuits, so the window is awaited only after a successful start. Either failure goes
    // to failures, and the end checks are skipped.
    if (!server.start(settings) || !server.waitForWindow(40)) {
        fail(server.why());
    } else {
        if (options.hostileRate >= 1) hostile.start();
        auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        double nextReport = 60;
        while (elapsed() < seconds) {
            // Sleeps at most 1 s, and less on the last round, so the program and its memory are
            // checked once a second and the loop ends on time.
            sleepSeconds(std::min(1.0, seconds - elapsed()));
            if (!server.alive()) {
                fail("the program ended after " + std::to_string(static_cast<int>(elapsed())) + " s (exit code " +
                     std::to_string(server.exitCode()) + ")");
                break;
            }
            // Once the program has ended, residentKb returns 0, but the alive() check above breaks
            // out first.
            long kb = server.residentKb();
            peakKb = std::max(peakKb, kb);
            // The first sample at or after baselineAt becomes the baseline. A baseline of 0 later
            // disables the growth check.
            if (baselineKb == 0 && elapsed() >= baselineAt) baselineKb = kb;
            // A progress line every 60 s of elapsed time.
            if (elapsed() >= nextReport) {
                std::fprintf(stderr, "soak: %.0f s, resident %.1f MB, %llu hostile datagrams sent\n", elapsed(),
                             kb / 1024.0,
                             static_cast<unsigned long long>(hostile.toMirva2 + hostile.toCompanion));
                nextReport += 60;
            }
        }
        // The end checks run only when the soak itself did not fail.
        if (failures.empty()) {
            // The last 5 s: encoder_data of every camera at the group.
            std::vector<size_t> before(cameras);
            for (int c = 0; c < cameras; ++c) before[c] = 0;
            // t1 is taken before quit, so the last 5 s end before shutdown begins.
            int64_t t1 = realtimeNs();
            sleepSeconds(0.2);  // what arrived up to t1 is in the vectors by now
            endKb = server.residentKb();
            windowUp = server.windowViewable();
            if (!windowUp) fail("the window is not shown any more");
            hostile.stop();
            bool ended = server.quit(10);
            if (!ended) fail(server.why());
            reading.stop();
            int64_t t0 = t1 - 5000000000LL;
            uint64_t n = 0;
            for (int c = 0; c < cameras; ++c) n += countIn(group.arrivals[c], t0, t1);
            // 19980 arrivals for 4 cameras over 5 s give 999/s. The limit is 0.8 × 1000 = 800/s.
            endRate = static_cast<double>(n) / cameras / 5.0;
            // Room for a small machine, where the stand-ins and the hostile sender take their
            // share of the processors; a stalled or dying hub falls far below it.
            if (endRate < 0.8 * settings.rate) fail("encoder_data arrives at " + std::to_string(endRate) + "/s");
            // Growth past the baseline is limited to 2048 kB. A baseline of 50000 kB and an end of
            // 52100 kB (+2100) fails.
            if (baselineKb > 0 && endKb - baselineKb > 2048)
                fail("resident memory grew by " + std::to_string(endKb - baselineKb) + " kB after " +
                     std::to_string(static_cast<int>(baselineAt)) + " s");
        }
    }
    // On the paths that skip the end checks, the hostile sender, the source and the reader are
    // stopped here, before the summary reads their counters.
    hostile.stop();
    source.stop();
    reading.stop();

    std::printf(
        "soak: %s: %.0f s at rate 1000 with %d cameras, a Mirva 2 source at 1 kHz, a companion with 2 encoders at "
        "500 Hz, %llu hostile datagrams (%llu to 60607, %llu to 3002, seed %u); encoder_data %.1f/s in the last 5 s "
        "(%.4f of the set rate, limit 0.8); resident %.1f MB at %.0f s, %.1f MB at the end (%+.2f MB, limit +2 MB), peak %.1f "
        "MB; window %s; Escape: %s, exit code %d%s%s\n",
        failures.empty() ? "PASS" : "FAIL", seconds, cameras,
        static_cast<unsigned long long>(hostile.toMirva2 + hostile.toCompanion),
        static_cast<unsigned long long>(hostile.toMirva2), static_cast<unsigned long long>(hostile.toCompanion), seed,
        endRate, endRate / settings.rate, baselineKb / 1024.0, baselineAt, endKb / 1024.0,
        (endKb - baselineKb) / 1024.0, peakKb / 1024.0, windowUp ? "shown" : "gone",
        server.saidExit() ? "\"exit\"" : "no \"exit\"", server.exitCode(), failures.empty() ? "" : "; ",
        [&] {
            std::string all;
            for (auto& f : failures) all += (all.empty() ? "" : "; ") + f;
            return all;
        }()
            .c_str());
    // A passing soak deletes its folder. A failing one keeps it and prints the last 15 lines of
    // standard error.
    if (failures.empty()) {
        std::error_code ec;
        fs::remove_all(server.folder(), ec);
    } else {
        std::printf("soak: program output kept in %s\n", server.folder().c_str());
        auto tail = server.errorTail(15);
        if (!tail.empty()) {
            std::printf("soak: the program's standard error ends with:\n");
            for (auto& line : tail) std::printf("soak:   %s\n", line.c_str());
        }
    }
    return failures.empty() ? 0 : 1;
}

// --companion must be the first argument. It is checked before option parsing and the namespace
// check, because the server starts the companion script outside this harness's own flow.
int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--companion") == 0)
        return CompanionStandIn({"KF-A", "KF-B"}, 500).run();

    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--seconds S] [--probe-seconds S] [--only delivery,bare,latency,cost,capacity] "
                     "[--program PATH]\n       %s --soak SECONDS [--program PATH]\n",
                     argv[0], argv[0]);
        return 2;
    }
    bool inside = false;
    // --inside may appear anywhere. Without it, the process re-executes itself inside the
    // namespace and the display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--inside") == 0) inside = true;
    if (!inside) return parentMain(argc, argv);

    // Both a loopback-only namespace and a DISPLAY are required, so the runs never send to a real
    // network or open a window on the user's screen.
    if (!nettest::insideLoopbackNamespace() || std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "not inside a loopback-only network namespace with a display\n");
        return 2;
    }
    if (options.program.empty())
        options.program = (fs::canonical("/proc/self/exe").parent_path() / "MirvaServer").string();
    if (!fs::exists(options.program) || !fs::exists(fs::path(options.program).parent_path() / "data")) {
        std::fprintf(stderr, "no program with a data folder at %s\n", options.program.c_str());
        return 2;
    }
    // mkdtemp makes a unique folder, and every run's work folder is created under it.
    char pattern[] = "/tmp/mirva-harness-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    Harness harness(options, pattern);
    // A positive soakSeconds chooses the soak. Otherwise the measurements run.
    int rc = options.soakSeconds > 0 ? harness.soak() : measure(harness);
    std::error_code ec;
    fs::remove(pattern, ec);  // only when empty: a failed run's folder stays
    return rc;
}

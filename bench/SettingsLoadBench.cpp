// "settings.xml" with 1,000, 10,000 and 75,000 list entries, in the layout the program saves:
// ofApp::loadSettings of a file of "encoder" entries and of one of "camera" entries, the
// latter also while a stand-in for the hub thread samples the cameras at 500 a second as the
// load lists them, and ofApp::saveSettings of that many cameras. Reports the time per entry,
// which must stay the same at every size: a load or save that walks the earlier entries for
// each one, or waits for something that does, shows as a time per entry that grows with the
// size.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "../tests/support/TempDataFolder.h"
#include "ofApp.h"
#include "ofFileUtils.h"
#include "ofLog.h"

namespace fs = std::filesystem;

namespace {

// A data folder of the run's own, holding the settings file to load.
struct DataFolder {
    DataFolder() {
        if (!data.ok()) std::abort();
    }
    void write(const std::string& text) const { data.write("settings.xml", text); }
    TempDataFolder data{"settings-bench"};
};

// The load echoes every compared source name and the records print as they are built; the
// report stays readable with standard output set aside for the length of a run.
struct QuietStdout {
    QuietStdout() : console(std::cout.rdbuf(sink.rdbuf())) {}
    ~QuietStdout() { std::cout.rdbuf(console); }
    std::ostringstream sink;
    std::streambuf* console;
};

// The application object as the hub's set-up leaves it for the load, without its threads:
// the placeholder and two sources, the delay's name and range.
std::unique_ptr<ofApp> makeApp() {
    auto app = std::make_unique<ofApp>();
    app->manager.outputDelay.set("Output Delay", 0.0f, 0.0f, 1.0f);
    std::lock_guard<std::mutex> lock(app->manager.encodersMutex);
    for (const char* name : {"None", "E6614103E7", "Lens-1@10.0.0.1"}) {
        auto source = std::make_unique<EncoderObject>();
        source->name = name;
        app->manager.encoders.push_back(std::move(source));
    }
    return app;
}

const char* const kHead =
    "<settings>\n    <outputrate>500</outputrate>\n    <delayms>0.000000000</delayms>\n"
    "    <ipAddress>127.0.0.1</ipAddress>\n</settings>\n<mirva2 />\n<osc />\n";

std::string encodersFile(int entries) {
    std::string text = std::string(kHead) + "<cameras />\n<encoders>\n";
    for (int i = 0; i < entries; ++i) {
        text += "    <encoder>\n        <name>E66141" + std::to_string(100000 + i) +
                "</name>\n        <map>" + std::to_string(i % 7) + "</map>\n    </encoder>\n";
    }
    return text + "</encoders>\n";
}

std::string camerasFile(int entries) {
    std::string text = std::string(kHead) + "<cameras>\n";
    for (int i = 0; i < entries; ++i) {
        text += "    <camera>\n        <name>Camera " + std::to_string(i) +
                "</name>\n        <focus>1</focus>\n        <iris>2</iris>\n        <zoom>0</zoom>\n    </camera>\n";
    }
    return text + "</cameras>\n<encoders />\n";
}

void perEntry(benchmark::State& state) {
    state.counters["per_entry"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

void BM_SettingsLoadEncoders(benchmark::State& state) {
    DataFolder data;
    data.write(encodersFile(static_cast<int>(state.range(0))));
    QuietStdout quiet;
    std::unique_ptr<ofApp> app = makeApp();
    // The same file again and again: every entry sets the lens map of the source of its name.
    for (auto _ : state) app->loadSettings();
    app.reset();
    perEntry(state);
}

// Loads the file once per iteration; each load appends its cameras, which go again, untimed.
void loadCamerasRepeatedly(benchmark::State& state, ofApp& app) {
    for (auto _ : state) {
        app.loadSettings();
        state.PauseTiming();
        std::lock_guard<std::mutex> lock(app.manager.camerasMutex);
        app.manager.cameras.clear();
        state.ResumeTiming();
    }
}

void BM_SettingsLoadCameras(benchmark::State& state) {
    DataFolder data;
    data.write(camerasFile(static_cast<int>(state.range(0))));
    QuietStdout quiet;
    std::unique_ptr<ofApp> app = makeApp();
    loadCamerasRepeatedly(state, *app);
    app.reset();
    perEntry(state);
}

// The hub thread's sampling at the default rate: every 2 ms an instant over all cameras, which
// holds the camera list's lock for the whole walk. Nothing is sent: each instant's samples are
// dropped.
class SamplerStandIn {
public:
    explicit SamplerStandIn(EncoderManager& hub) : hub_(hub), thread_([this] { run(); }) {}
    ~SamplerStandIn() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        using Clock = std::chrono::steady_clock;
        Clock::time_point last = Clock::now();
        while (!stop_) {
            const Clock::time_point now = Clock::now();
            if (now - last < std::chrono::milliseconds(2)) {
                std::this_thread::yield();
                continue;
            }
            last = now;
            hub_.sample(static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count()));
            hub_.delayQueues.clear();
            hub_.dueTimes.clear();
        }
    }

    EncoderManager& hub_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_SettingsLoadCamerasWhileSampling(benchmark::State& state) {
    DataFolder data;
    data.write(camerasFile(static_cast<int>(state.range(0))));
    QuietStdout quiet;
    std::unique_ptr<ofApp> app = makeApp();
    {
        SamplerStandIn sampler(app->manager);
        loadCamerasRepeatedly(state, *app);
    }
    app.reset();
    perEntry(state);
}

// Writing the file includes its flush to the disk, once per save.
void BM_SettingsSaveCameras(benchmark::State& state) {
    DataFolder data;
    data.write(camerasFile(static_cast<int>(state.range(0))));
    QuietStdout quiet;
    std::unique_ptr<ofApp> app = makeApp();
    app->loadSettings();
    for (auto _ : state) app->saveSettings();
    app.reset();
    perEntry(state);
}

BENCHMARK(BM_SettingsLoadEncoders)->Arg(1000)->Arg(10000)->Arg(75000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SettingsLoadCameras)->Arg(1000)->Arg(10000)->Arg(75000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SettingsLoadCamerasWhileSampling)->Arg(1000)->Arg(10000)->Arg(75000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SettingsSaveCameras)->Arg(1000)->Arg(10000)->Arg(75000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// One sampling instant plus one release, for 1, 8 and 64 cameras whose every ring reads a
// source with a lens map. Reports the cost per camera. Then the real hub thread at rate 1000
// sharing its processor with a thread that never sleeps: how many sampling instants it still
// makes per second (the sampling rule allows 999) and the longest gap between two.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "../tests/support/TempDataFolder.h"
#include "EncoderManager.h"
#include "SampleSink.h"
#include "ofFileUtils.h"
#include "ofLog.h"

namespace fs = std::filesystem;

namespace {
struct CountingSink : SampleSink {
    void send(Sample sample) override {
        ++count;
        benchmark::DoNotOptimize(sample);
    }
    size_t count = 0;
};

// A data folder with three lens maps of 20 points each.
struct LensMapFolder {
    LensMapFolder() {
        if (!data.ok()) std::abort();
        fs::create_directories(data.path() / "lensmaps");
        for (int m = 0; m < 3; ++m) {
            std::ostringstream raws, lens;
            raws << "0";
            lens << "0";
            for (int k = 1; k <= 20; ++k) {
                raws << "," << k * 3000;
                lens << "," << (m + 1) * k * 0.7;
            }
            data.write("lensmaps/map" + std::to_string(m) + ".csv", raws.str() + "\n" + lens.str() + "\n");
        }
    }
    TempDataFolder data{"hub-bench"};
};

void HubSampleAndRelease(benchmark::State& state) {
    static LensMapFolder folder;
    const int cameraCount = static_cast<int>(state.range(0));

    // Records print their labels when built; keep the report readable.
    std::streambuf* coutBuf = std::cout.rdbuf();
    std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf());

    uint64_t now = 1000000;
    CountingSink mirva2, osc;
    auto hub = std::make_unique<EncoderManager>();
    hub->clock = [&now] { return now; };
    hub->mirva2Output = &mirva2;
    hub->oscOutput = &osc;
    hub->lensMapStore.reload();
    auto none = std::make_unique<EncoderObject>();
    none->name = "None";
    hub->encoders.push_back(std::move(none));
    // Three sources per camera, each with a map and a raw value inside the map's range.
    for (int i = 0; i < 3 * cameraCount; ++i) {
        auto source = std::make_unique<EncoderObject>();
        source->name = "encoder-" + std::to_string(i);
        source->mapIndex.set(1 + i % 3);
        source->value.set(1000 + (i * 7919) % 58000);
        hub->encoders.push_back(std::move(source));
    }
    for (int c = 0; c < cameraCount; ++c) {
        Camera camera;
        camera.name.set("Camera " + std::to_string(c) + " on the long stage");
        camera.focusSource.set(1 + 3 * c);
        camera.irisSource.set(2 + 3 * c);
        camera.zoomSource.set(3 + 3 * c);
        hub->cameras.push_back(camera);
    }
    std::cout.rdbuf(coutBuf);
    // Without set-up the Mirva 2 receiver is closed and reports so on every pass; the
    // report would only measure the console.
    ofLogLevel level = ofGetLogLevel();
    ofSetLogLevel(OF_LOG_SILENT);

    // Each pass is one instant (the period has passed) and releases the previous one.
    hub->pass();
    for (auto _ : state) {
        now += 2001;
        hub->pass();
    }
    ofSetLogLevel(level);
    const size_t expected = static_cast<size_t>(cameraCount) * static_cast<size_t>(state.iterations());
    if (mirva2.count != expected || osc.count != expected)
        state.SkipWithError("not every camera was sampled and released once per pass");
    state.counters["per_camera"] =
        benchmark::Counter(cameraCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Counts the samples of the first camera and the longest time between two of them.
struct PacedSink : SampleSink {
    void send(Sample sample) override {
        if (sample.cameraName != first) return;
        auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(countMutex);
        if (count > 0) longest = std::max(longest, now - last);
        last = now;
        ++count;
    }
    std::string first;
    std::mutex countMutex;
    size_t count = 0;
    std::chrono::steady_clock::time_point last{};
    std::chrono::steady_clock::duration longest{};
};

void HubThreadBesideBusyThread(benchmark::State& state) {
    std::streambuf* coutBuf = std::cout.rdbuf();
    std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf());
    PacedSink mirva2;
    CountingSink osc;
    mirva2.first = "Camera 1";
    auto hub = std::make_unique<EncoderManager>();
    hub->mirva2Output = &mirva2;
    hub->oscOutput = &osc;
    hub->outputer.outputRate.set(1000);
    auto none = std::make_unique<EncoderObject>();
    none->name = "None";
    hub->encoders.push_back(std::move(none));
    for (int c = 1; c <= 8; ++c) {
        Camera camera;
        camera.name.set("Camera " + std::to_string(c));
        hub->cameras.push_back(camera);
    }
    std::cout.rdbuf(coutBuf);
    ofLogLevel level = ofGetLogLevel();
    ofSetLogLevel(OF_LOG_SILENT);

    // The hub thread and the busy thread inherit this thread's processor.
    cpu_set_t all, one;
    pthread_getaffinity_np(pthread_self(), sizeof(all), &all);
    CPU_ZERO(&one);
    CPU_SET(std::max(sched_getcpu(), 0), &one);
    pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
    std::atomic<bool> stopping{false};
    std::thread busy([&stopping] {
        volatile unsigned long spins = 0;
        while (!stopping.load(std::memory_order_relaxed)) spins = spins + 1;
    });
    hub->startThread();
    pthread_setaffinity_np(pthread_self(), sizeof(all), &all);

    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    hub->waitForThread(true);
    stopping = true;
    busy.join();
    ofSetLogLevel(level);
    std::lock_guard<std::mutex> lock(mirva2.countMutex);
    state.counters["instants_per_s"] = static_cast<double>(mirva2.count) / seconds;
    state.counters["longest_gap_ms"] = std::chrono::duration<double, std::milli>(mirva2.longest).count();
}
}  // namespace

BENCHMARK(HubSampleAndRelease)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(HubThreadBesideBusyThread)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

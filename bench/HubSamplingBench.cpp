// One sampling instant plus one release, for 1, 8 and 64 cameras whose every ring reads a
// source with a lens map. Reports the cost per camera.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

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
        char pattern[] = "/tmp/hub-bench-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        root = pattern;
        fs::create_directories(root / "lensmaps");
        for (int m = 0; m < 3; ++m) {
            std::ofstream out(root / "lensmaps" / ("map" + std::to_string(m) + ".csv"));
            std::ostringstream raws, lens;
            raws << "0";
            lens << "0";
            for (int k = 1; k <= 20; ++k) {
                raws << "," << k * 3000;
                lens << "," << (m + 1) * k * 0.7;
            }
            out << raws.str() << "\n" << lens.str() << "\n";
        }
        ofSetDataPathRoot(root.string());
    }
    ~LensMapFolder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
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
}  // namespace

BENCHMARK(HubSampleAndRelease)->Arg(1)->Arg(8)->Arg(64);

BENCHMARK_MAIN();

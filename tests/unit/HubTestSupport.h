#pragma once
// A hub with its seams set for tests: a settable clock, no set-up wait, recording sinks.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "EncoderManager.h"
#include "SampleSink.h"

struct RecordingSink : SampleSink {
    RecordingSink(std::string label, std::vector<std::string>& log) : label(std::move(label)), log(log) {}
    void send(Sample sample) override {
        std::lock_guard<std::mutex> lock(samplesMutex);
        log.push_back(label + ":" + sample.cameraName);
        samples.push_back(sample);
        times.push_back(std::chrono::steady_clock::now());
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(samplesMutex);
        return samples.size();
    }
    std::string label;
    std::vector<std::string>& log;
    std::vector<Sample> samples;
    std::vector<std::chrono::steady_clock::time_point> times;  // when each sample arrived
    std::mutex samplesMutex;
};

struct TestHub {
    TestHub() : mirva2("mirva2", log), osc("osc", log) {
        hub.clock = [this] { return now; };
        hub.setupWait = [](std::chrono::nanoseconds) {};
        hub.mirva2Output = &mirva2;
        hub.oscOutput = &osc;
    }
    // The placeholder source, as set-up puts it, without starting any thread.
    void addPlaceholder() {
        auto none = std::make_unique<EncoderObject>();
        none->name = "None";
        hub.encoders.push_back(std::move(none));
    }
    Camera& addCamera(const std::string& name, int focus = 0, int iris = 0, int zoom = 0) {
        Camera c;
        c.name.set(name);
        c.focusSource.set(focus);
        c.irisSource.set(iris);
        c.zoomSource.set(zoom);
        hub.cameras.push_back(c);
        return hub.cameras.back();
    }

    uint64_t now = 1000000;
    std::vector<std::string> log;
    // The sinks outlive the hub, whose destructor joins a running hub thread.
    RecordingSink mirva2;
    RecordingSink osc;
    EncoderManager hub;
};

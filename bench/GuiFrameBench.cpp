// One GUI frame of all five windows, headless, as the main thread draws it: 64 sources, 32
// cameras, a 50-point lens-map table, "Lens Map" shown and both trees of "Output" open, four
// lens maps in every map combo. Reports the time of one frame (update and draw).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "../tests/support/TempDataFolder.h"
#include "ofApp.h"
#include "ofFileUtils.h"

namespace fs = std::filesystem;

namespace {

// A data folder of its own with the program's font (when installed) and four lens maps.
struct DataFolder {
    DataFolder() {
        if (!data.ok()) std::abort();
        fs::create_directories(data.path() / "lensmaps");
        std::error_code ec;
        fs::copy_file("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
                      data.path() / "Roboto-Regular.ttf", ec);
        for (int m = 0; m < 4; ++m)
            data.write("lensmaps/map" + std::to_string(m) + ".csv", "0,1000,2000,3000\n0,10,20,30\n");
    }
    TempDataFolder data{"gui-bench"};
};

void BM_GuiFrameAllWindows(benchmark::State& state) {
    DataFolder data;
    std::deque<EncoderObject> devices;  // outlive the app, whose sources copy them
    // Records and the selector print as they are built; keep the report readable.
    std::streambuf* console = std::cout.rdbuf();
    std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf());
    auto app = std::make_unique<ofApp>();
    app->gui.setupHeadless(1024, 768);
    app->setupGuiLook();
    app->setupParameters();
    EncoderManager& hub = app->manager;
    hub.lensMapStore.reload();
    for (int i = 0; i <= 64; ++i) {
        EncoderObject& device = devices.emplace_back();
        device.name = i == 0 ? "None" : "Lens-" + std::to_string(i) + "@10.0.0." + std::to_string(i);
        device.value.set(i * 997);
        device.mapIndex.set(i % 5);
        std::lock_guard<std::mutex> lock(hub.encodersMutex);
        hub.encoders.push_back(std::make_unique<EncoderObject>(device));
    }
    for (int c = 0; c < 32; ++c) {
        Camera camera;
        camera.name.set("Camera " + std::to_string(c));
        camera.focusSource.set(1 + c % 64);
        camera.irisSource.set(1 + (c + 21) % 64);
        camera.zoomSource.set(1 + (c + 42) % 64);
        camera.sample.focusMapped = 123.456f * static_cast<float>(c);
        std::lock_guard<std::mutex> lock(hub.camerasMutex);
        hub.cameras.push_back(camera);
    }
    for (int p = 0; p < 50; ++p) app->lensMapEditor.mapPoints.emplace_back(p * 1311.0, p * 0.25);
    for (int d = 0; d < 4; ++d) {
        hub.mirva2Sender.addDestination("10.0.1." + std::to_string(d) + ":9000");
        hub.oscSender.addDestination("10.0.2." + std::to_string(d) + ":8000");
    }
    std::cout.rdbuf(console);
    app->showLensMapWindow = true;

    auto frame = [&] {
        app->update();
        app->draw();
    };
    frame();
    // Both trees of "Output" open, as a click on each would leave them.
    ImGuiWindow* output = ImGui::FindWindowByName("Output");
    if (!output) std::abort();
    output->StateStorage.SetInt(ImHashStr("MIRVA 2##1", 0, output->ID), 1);
    output->StateStorage.SetInt(ImHashStr("OSC##152", 0, output->ID), 1);
    frame();
    frame();

    for (auto _ : state) frame();
    state.counters["fonts"] = app->gui.getNumFonts();
    app.reset();
}
BENCHMARK(BM_GuiFrameAllWindows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

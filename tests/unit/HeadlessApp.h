#pragma once
// The application object over a headless GUI, set up as the program sets itself up but
// without the hub's set-up: no threads, sockets or devices. It has the placeholder source
// "None", the lens maps of a data folder of its own, and a driver for its frames.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "GuiDriver.h"
#include "../support/TempDataFolder.h"
#include "ofApp.h"

// A source whose LED-flash command only counts.
struct CountingEncoder : EncoderObject {
    void blink(bool&) override { ++blinks; }
    int blinks = 0;
};

class HeadlessApp {
public:
    // With the program's font; the library's own small font otherwise.
    enum class Font { Library, Program };

    explicit HeadlessApp(Font font = Font::Library) : data("gui-test") {
        if (font == Font::Program) {
            std::error_code ec;
            std::filesystem::copy_file("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
                                       data.path() / "Roboto-Regular.ttf", ec);
        }
        std::filesystem::create_directories(data.path() / "lensmaps");
        testing::internal::CaptureStdout();  // records print their labels, the selector its host
        app = std::make_unique<ofApp>();
        app->gui.setupHeadless(1024, 768);
        app->setupGuiLook();
        app->setupParameters();
        // What the hub's set-up does besides its threads, devices and sockets: the lens maps,
        // the placeholder, the names and ranges its set-up gives.
        app->manager.lensMapStore.reload();
        addSource("None");
        app->manager.outputDelay.set("Output Delay", 0.0f, 0.0f, 1.0f);
        app->manager.oscSender.sendAsInteger.set("Send as integer", false);
        testing::internal::GetCapturedStdout();
        driver = std::make_unique<guitest::GuiDriver>([this] {
            app->update();
            app->draw();
        });
        driver->frames(2);  // the windows take their first places
    }
    ~HeadlessApp() {
        driver.reset();
        app.reset();
    }

    // A new source at the end of the hub's list, as the hub adds one: a copy of a device.
    CountingEncoder& addSource(const std::string& name) {
        CountingEncoder& device = devices.emplace_back();
        device.name = name;
        std::lock_guard<std::mutex> lock(app->manager.encodersMutex);
        app->manager.encoders.push_back(std::make_unique<EncoderObject>(device));
        return device;
    }
    EncoderObject& source(size_t position) { return *app->manager.encoders.at(position); }
    void addCamera(const std::string& name) {
        app->cameraName.set(name);
        bool pressed = true;
        app->onAddCamera(pressed);
    }

    guitest::GuiDriver& gui() { return *driver; }

    // An item that must be there; a failed lookup fails the test where it was asked for.
    guitest::Item item(const std::string& window, const guitest::IdPath& path) {
        std::optional<guitest::Item> found = driver->findVisible(window, path);
        EXPECT_TRUE(found.has_value()) << "no such widget in \"" << window << "\"";
        return found.value_or(guitest::Item{});
    }
    // Line i of the open combo list (the kit's lines carry no label of their own).
    guitest::Item comboLine(int i) { return popupItem({i, "##item"}); }
    guitest::Item popupItem(const guitest::IdPath& path) {
        std::optional<guitest::Item> found = driver->findInPopup(path);
        EXPECT_TRUE(found.has_value()) << "no such widget in an open popup";
        return found.value_or(guitest::Item{});
    }

    TempDataFolder data;
    std::deque<CountingEncoder> devices;  // outlive the app, whose copies refer to them
    std::unique_ptr<ofApp> app;
    std::unique_ptr<guitest::GuiDriver> driver;
};

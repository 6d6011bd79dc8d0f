#include "ofApp.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ofAppRunner.h"
#include "ofFileUtils.h"

ofApp::ofApp() = default;

ofApp::~ofApp() = default;

void ofApp::setup() {
    ofSetFrameRate(60);
    ofSetWindowTitle("Mirva Server 2.6.1");
    ofBackground(32, 32, 38, 255);

    gui.setup(IM_GUI_MODE_INSTANTIATED);
    gui.setAutoResize(false);
    ofxImGuiSurfing::ImGui_ThemeSequentity();
    if (ofFile::doesFileExist("Roboto-Regular.ttf")) {
        gui.pushFont("Roboto-Regular.ttf", 18);
        gui.setDefaultFontIndex(0);
    }

    mapEncoderButton.setName("Map Encoder");
    blackoutButton.setName("Blackout");
    scanButton.setName("Scan for\nOakhollows");
    cameraName.setName("Camera Name");
    addCameraButton.setName("Add Camera");
    removeCameraButton.setName("Remove Camera");
    deleteMirva2DestButton.setName("Delete##jfjfjf");
    deleteOscDestButton.setName("Delete##oscdel4545");
    addValueButton.setName("Add Value");
    saveMapButton.setName("Save Map");
    deleteValueButton.setName("Delete Value");
    newMirva2Dest.setName("##Add MIRVA2");
    addMirva2DestButton.setName("Add##Mirva 2");
    newOscDest.setName("Add OSC");
    addOscDestButton.setName("Add OSC");
    newMirva2Dest.set("IP:PORT");
    newOscDest.set("IP:PORT");
    lensMapEditor.encoderToMap.set("Encoder To Map##hththt", 0);
    lensMapEditor.unit.set("Unit", 0);
    lensMapEditor.mapType.set("Map Type#wow", 0);
    lensMapEditor.lensUnitValue.set("Lens Unit Value", "");
    lensMapEditor.mapName.setName("Map Name");

    blackoutButton.addListener(this, &ofApp::onBlackout);
    scanButton.addListener(this, &ofApp::onScanDevices);
    addCameraButton.addListener(this, &ofApp::onAddCamera);
    removeCameraButton.addListener(this, &ofApp::onRemoveCamera);
    addMirva2DestButton.addListener(this, &ofApp::onAddMirva2Destination);
    deleteMirva2DestButton.addListener(this, &ofApp::onDeleteMirva2Destination);
    addOscDestButton.addListener(this, &ofApp::onAddOscDestination);
    deleteOscDestButton.addListener(this, &ofApp::onDeleteOscDestination);
    mapEncoderButton.addListener(this, &ofApp::onToggleMapEncoder);
    addValueButton.addListener(this, &ofApp::onAddValue);
    deleteValueButton.addListener(this, &ofApp::onDeleteValue);
    saveMapButton.addListener(this, &ofApp::onSaveMap);

    manager.setup();
    loadSettings();
}

void ofApp::update() { encoderNames = manager.sourceNames(); }

void ofApp::draw() {
    gui.begin();
    drawWindows();
    gui.end();
}

void ofApp::drawWindows() {
    if (gui.beginWindow("Encoders", &showEncodersWindow, 0)) gui.endWindow();
    if (gui.beginWindow("Cameras", &showCamerasWindow, 0)) gui.endWindow();
    if (gui.beginWindow("Output", &showOutputWindow, 0)) gui.endWindow();
    if (gui.beginWindow("Menu", &showMenuWindow, 0)) gui.endWindow();
    if (showLensMapWindow && gui.beginWindow("Lens Map", &showLensMapWindow, 0)) gui.endWindow();
}

void ofApp::exit() {
    std::cout << "exit" << std::endl;
    manager.kettlefin1Listener.stop();
}

void ofApp::handleMessage(ofMessage) {}

namespace {
const char* const kSettingsFile = "settings.xml";

// The GUI's sliders keep the rate within 1..1000 and the delay within 0..1 second; a file,
// edited by hand or written by another build, is held to the same.
int clampRate(int rate) { return std::clamp(rate, Outputer::minRate, Outputer::maxRate); }
float clampDelay(double seconds) {
    if (!(seconds >= 0.0)) return 0.0f;  // negative or NaN
    return static_cast<float>(std::min(seconds, 1.0));
}

// Each "node" of the list element `tag` gives one destination, its "ip" empty when missing.
template <class Sender>
void loadDestinations(ofxXmlSettings& xml, const std::string& tag, Sender& sender) {
    if (!xml.pushTag(tag)) return;
    const int count = xml.getNumTags("node");
    for (int i = 0; i < count; ++i) {
        if (!xml.pushTag("node", i)) continue;
        sender.addDestination(xml.getValue("ip", std::string()));
        xml.popTag();
    }
    xml.popTag();
}

void saveDestinations(ofxXmlSettings& xml, const std::string& tag, const std::vector<std::string>& destinations) {
    xml.addTag(tag);
    xml.pushTag(tag);
    for (const std::string& destination : destinations) {
        xml.pushTag("node", xml.addTag("node"));
        xml.setValue("ip", destination);
        xml.popTag();
    }
    xml.popTag();
}
}  // namespace

void ofApp::loadSettings() {
    if (!settingsXml.loadFile(kSettingsFile)) {
        saveSettings();
        return;
    }

    loadDestinations(settingsXml, "mirva2", manager.mirva2Sender);
    loadDestinations(settingsXml, "osc", manager.oscSender);

    if (settingsXml.pushTag("cameras")) {
        const int count = settingsXml.getNumTags("camera");
        for (int i = 0; i < count; ++i) {
            if (!settingsXml.pushTag("camera", i)) continue;
            // Filled before it is listed, so the hub never samples a camera half read.
            Camera camera;
            const std::pair<const char*, ofParameter<int>*> sources[] = {
                {"focus", &camera.focusSource}, {"iris", &camera.irisSource}, {"zoom", &camera.zoomSource}};
            for (const auto& source : sources) {
                const int index = settingsXml.getValue(source.first, 0);
                // The sources listed by now; one that makes itself known later does not count.
                const int listed = static_cast<int>(manager.sourceCount());
                source.second->set(index >= 0 && index < listed ? index : 0);
            }
            camera.name.set(settingsXml.getValue("name", std::string("camera")));
            settingsXml.popTag();
            std::lock_guard<std::mutex> lock(manager.camerasMutex);
            manager.cameras.push_back(camera);
        }
        settingsXml.popTag();
    }

    if (settingsXml.pushTag("encoders")) {
        const int count = settingsXml.getNumTags("encoder");
        for (int i = 0; i < count; ++i) {
            if (!settingsXml.pushTag("encoder", i)) continue;
            const std::string name = settingsXml.getValue("name", std::string());
            const int map = settingsXml.getValue("map", 0);
            settingsXml.popTag();
            // Every source of that name; an index past the store maps like none.
            for (EncoderObject* source : manager.sourcesSnapshot()) {
                std::cout << source->name << '\n';
                if (source->name == name) source->mapIndex.set(map);
            }
        }
        std::cout << std::flush;
        settingsXml.popTag();
    }

    manager.outputer.outputRate.set(clampRate(settingsXml.getValue("settings:outputrate", 500)));
    manager.outputDelay.set(clampDelay(settingsXml.getValue("settings:delayms", 0.0)));
    // Moves the selection only: the sockets stay on the interface they were opened on.
    manager.mirva2Sender.adapterSelector.selectedIP.set(
        settingsXml.getValue("settings:ipAddress", std::string("127.0.0.1")));
}

void ofApp::saveSettings() {
    // What the hub thread shares is copied out under its guards, so no lock is held while the
    // document is built and written.
    struct SavedCamera {
        std::string name;
        int focus, iris, zoom;
    };
    std::vector<SavedCamera> cameras;
    {
        std::lock_guard<std::mutex> lock(manager.camerasMutex);
        for (const Camera& camera : manager.cameras)
            cameras.push_back({camera.name.get(), camera.focusSource.get(), camera.irisSource.get(),
                               camera.zoomSource.get()});
    }
    std::vector<std::pair<std::string, int>> sources;
    for (const EncoderObject* source : manager.sourcesSnapshot()) sources.emplace_back(source->name, source->mapIndex.get());

    while (settingsXml.popTag() > 0) {
    }
    settingsXml.clear();
    settingsXml.setValue("settings:outputrate", manager.outputer.outputRate.get());
    settingsXml.setValue("settings:delayms", static_cast<double>(manager.outputDelay.get()));
    saveDestinations(settingsXml, "mirva2", manager.mirva2Sender.destinations.get());
    saveDestinations(settingsXml, "osc", manager.oscSender.destinations.get());

    settingsXml.addTag("cameras");
    settingsXml.pushTag("cameras");
    for (const SavedCamera& camera : cameras) {
        settingsXml.pushTag("camera", settingsXml.addTag("camera"));
        settingsXml.setValue("name", camera.name);
        settingsXml.setValue("focus", camera.focus);
        settingsXml.setValue("iris", camera.iris);
        settingsXml.setValue("zoom", camera.zoom);
        settingsXml.popTag();
    }
    settingsXml.popTag();

    settingsXml.addTag("encoders");
    settingsXml.pushTag("encoders");
    for (const auto& source : sources) {
        settingsXml.pushTag("encoder", settingsXml.addTag("encoder"));
        settingsXml.setValue("name", source.first);
        settingsXml.setValue("map", source.second);
        settingsXml.popTag();
    }
    settingsXml.popTag();

    settingsXml.setValue("settings:ipAddress", manager.mirva2Sender.adapterSelector.selectedIP.get());
    // Written beside the old file and renamed over it: a failed save leaves the old file whole,
    // and the kit logs why at error level.
    settingsXml.saveFile(kSettingsFile);
}

void ofApp::onBlackout(bool& value) {
    {
        std::lock_guard<std::mutex> lock(manager.oakhollowUsb.devicesMutex);
        for (auto& entry : manager.oakhollowUsb.devices) entry.second.blackout(value);
    }
    std::lock_guard<std::mutex> lock(manager.kettlefin1Listener.devicesMutex);
    for (auto& device : manager.kettlefin1Listener.devices) device.blackout(value);
}

void ofApp::onScanDevices(bool&) { manager.oakhollowUsb.refresh(); }

void ofApp::onAddCamera(bool&) {
    Camera camera;
    camera.name.set(cameraName.get());
    camera.focusSource.set(0);
    camera.irisSource.set(0);
    camera.zoomSource.set(0);
    std::lock_guard<std::mutex> lock(manager.camerasMutex);
    manager.cameras.push_back(camera);
}

void ofApp::onRemoveCamera(bool&) {
    std::cout << "index " << selectedCamera << std::flush;
    std::lock_guard<std::mutex> lock(manager.camerasMutex);
    if (selectedCamera >= 0 && static_cast<size_t>(selectedCamera) < manager.cameras.size())
        manager.cameras.erase(manager.cameras.begin() + selectedCamera);
}

void ofApp::onAddMirva2Destination(bool&) { manager.mirva2Sender.addDestination(newMirva2Dest.get()); }

void ofApp::onDeleteMirva2Destination(bool&) { manager.mirva2Sender.destinations.remove(selectedMirva2Dest); }

void ofApp::onAddOscDestination(bool&) { manager.oscSender.addDestination(newOscDest.get()); }

void ofApp::onDeleteOscDestination(bool&) { manager.oscSender.destinations.remove(selectedOscDest); }

void ofApp::onToggleMapEncoder(bool&) { showLensMapWindow = !showLensMapWindow; }

void ofApp::onAddValue(bool&) { lensMapEditor.addValue(); }

void ofApp::onDeleteValue(bool&) { lensMapEditor.deleteValue(); }

void ofApp::onSaveMap(bool&) { lensMapEditor.saveMap(); }

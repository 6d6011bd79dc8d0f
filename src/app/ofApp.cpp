#include "ofApp.h"

#include <iostream>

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

void ofApp::loadSettings() {}

void ofApp::saveSettings() {}

void ofApp::onBlackout(bool& value) {
    // USB devices first, then network encoders. The records are taken under the collections'
    // locks and commanded after them: a USB write blocks for as long as the device takes,
    // and the hub thread and the USB reader take those locks on every pass.
    for (Oakhollow* device : manager.oakhollowUsb.records()) device->blackout(value);
    for (Kettlefin1* device : manager.kettlefin1Listener.records()) device->blackout(value);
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

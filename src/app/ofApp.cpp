#include "ofApp.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ofAppRunner.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofOpenFolder.h"
#include "ofUtils.h"

ofApp::ofApp() = default;

ofApp::~ofApp() = default;

void ofApp::setup() {
    setupWindow();
    setupGui();
    setupParameters();
    // Before the hub's set-up, which opens the multicast sockets; the whole load comes after it.
    manager.mirva2Sender.adapterSelector.takeSavedAtStart(savedAdapterAddress());
    manager.setup();
    loadSettings();
}

void ofApp::setupWindow() {
    ofSetFrameRate(60);
    ofSetWindowTitle("Mirva Server 2.6.1");
    ofBackground(32, 32, 38, 255);
}

void ofApp::setupGui() {
    gui.setup(IM_GUI_MODE_INSTANTIATED);
    setupGuiLook();
}

void ofApp::setupGuiLook() {
    gui.setAutoResize(false);
    ofxImGuiSurfing::ImGui_ThemeSequentity();
    if (ofFile::doesFileExist("Roboto-Regular.ttf")) {
        gui.pushFont("Roboto-Regular.ttf", 18);
        gui.setDefaultFontIndex(0);
    }
}

void ofApp::setupParameters() {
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
}

void ofApp::update() { encoderNames = manager.sourceNames(); }

void ofApp::draw() {
    gui.begin();
    drawWindows();
    gui.end();
}

namespace {

// Where a window first appears, as offsets below the main menu bar, for the 1024 x 768
// application window: Menu and Encoders on the left, Output on the right, Cameras across
// the bottom, 4 px apart and clear of each other; the bottom-right corner stays free.
// "Lens Map", shown on demand, opens on the right below the Menu's height, wide enough for
// its fields' labels: over most of Output (whose title bar and tree headers stay in view, so
// a click brings it back to the front), the right of Cameras and the end of the Encoders'
// map column, leaving the Menu and the Encoders' status, names and raw values (which the
// operator reads while mapping) in view. After the first start "imgui.ini" holds wherever
// the operator has put them.
struct Placement {
    float x;
    float y;
    float width;
    float height;  // 0: down to the margin above the bottom edge
};
constexpr float kMargin = 4.0f;
constexpr Placement kMenuPlace{4.0f, 4.0f, 610.0f, 124.0f};
constexpr Placement kEncodersPlace{4.0f, 132.0f, 610.0f, 232.0f};
constexpr Placement kOutputPlace{618.0f, 4.0f, 402.0f, 360.0f};
constexpr Placement kCamerasPlace{4.0f, 368.0f, 950.0f, 0.0f};
constexpr Placement kLensMapPlace{540.0f, 132.0f, 480.0f, 0.0f};

void placeOnFirstUse(const Placement& place) {
    const float top = ImGui::GetFrameHeight() + place.y;  // the main menu bar is one frame high
    float height = place.height;
    if (height <= 0.0f) height = std::max(100.0f, ImGui::GetIO().DisplaySize.y - kMargin - top);
    ImGui::SetNextWindowPos(ImVec2(place.x, top), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(place.width, height), ImGuiCond_FirstUseEver);
}

const ImVec4 kOpaqueWhite(1.0f, 1.0f, 1.0f, 1.0f);

const char* lensValueHelp(int mapType) {
    switch (mapType) {
        case 0: return "Focus: 'feet.inches' or 'meters.cm'";
        case 1: return "Iris: '5.6'";
        case 2: return "Zoom: '50'";
        default: return nullptr;
    }
}

}  // namespace

void ofApp::drawWindows() {
    placeOnFirstUse(kEncodersPlace);
    if (gui.beginWindow("Encoders", &showEncodersWindow, 0)) {
        drawEncodersWindow();
        gui.endWindow();
    }
    if (showLensMapWindow) {
        placeOnFirstUse(kLensMapPlace);
        if (gui.beginWindow("Lens Map", &showLensMapWindow, 0)) {
            drawLensMapWindow(gui);
            gui.endWindow();
        }
    }
    placeOnFirstUse(kCamerasPlace);
    if (gui.beginWindow("Cameras", &showCamerasWindow, 0)) {
        drawCamerasWindow();
        gui.endWindow();
    }
    placeOnFirstUse(kOutputPlace);
    if (gui.beginWindow("Output", &showOutputWindow, 0)) {
        drawOutputWindow();
        gui.endWindow();
    }
    placeOnFirstUse(kMenuPlace);
    if (gui.beginWindow("Menu", &showMenuWindow, 0)) {
        drawMenuWindow();
        gui.endWindow();
    }
}

void ofApp::drawEncodersWindow() {
    if (!ImGui::BeginTable("Encoders", 4, ImGuiTableFlags_RowBg)) return;
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthStretch, 0.5f);
    ImGui::TableSetupColumn("Encoder Name", ImGuiTableColumnFlags_WidthStretch, 0.5f);
    ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch, 0.4f);
    ImGui::TableSetupColumn("Map", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableHeadersRow();

    // The hub appends while we draw; the records never move or go, so the pointers hold.
    const std::vector<EncoderObject*> sources = manager.sourcesSnapshot();
    const std::vector<std::string> mapNames = manager.lensMapStore.getNames();
    for (size_t p = 1; p < sources.size(); ++p) {
        EncoderObject& source = *sources[p];
        ImGui::TableNextRow();
        ImGui::PushID(static_cast<int>(p));
        ImGui::TableSetColumnIndex(0);
        ofxImGuiSurfing::AddBigButton(source.ok, 150, 35);
        ofxImGuiSurfing::AddTooltip("Toggle Flashing");
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(source.name.c_str(), source.name.c_str() + source.name.size());
        ImGui::TableSetColumnIndex(2);
        ofxImGuiSurfing::AddTextColored(std::to_string(source.value.get()), kOpaqueWhite);
        ImGui::TableSetColumnIndex(3);
        // As in "Cameras": the pick reaches the source together with the drop of the map it
        // waited for or missed by name, so neither the hub nor a save brings that one back.
        ofParameter<int> pick(source.mapIndex.getName(), source.mapIndex.get(), source.mapIndex.getMin(),
                              source.mapIndex.getMax());
        if (gui.AddCombo(pick, mapNames)) chooseMap(source, pick.get());
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void ofApp::drawLensMapWindow(ofxSurfing_ImGui_Manager& guiManager) {
    LensMapEditor& editor = lensMapEditor;
    ofxImGuiSurfing::AddParameter(editor.mapName);
    guiManager.AddCombo(editor.mapType, mapTypeNames);
    guiManager.AddCombo(editor.encoderToMap, encoderNames);
    const int mapType = editor.mapType.get();
    if (mapType == 0) ofxImGuiSurfing::AddComboLabelled(editor.unit, unitNames);
    if (const char* help = lensValueHelp(mapType)) {
        ImGui::AlignTextToFramePadding();  // level with the field beside it
        ofxImGuiSurfing::AddHelpMarker(help);
        ImGui::SameLine();
    }
    ofxImGuiSurfing::AddParameter(editor.lensUnitValue);
    ofxImGuiSurfing::AddBigButton(addValueButton, 100, 50);
    ImGui::SameLine();
    ofxImGuiSurfing::AddBigButton(saveMapButton, 100, 50);

    const ImGuiID popup = ImGui::GetID("item context menu##mapdel");
    if (!ImGui::BeginTable("Encoder Map Window", 2, ImGuiTableFlags_RowBg)) return;
    ImGui::TableSetupColumn("Raw Value");
    ImGui::TableSetupColumn("Mapped Value");
    ImGui::TableHeadersRow();
    for (size_t r = 0; r < editor.mapPoints.size(); ++r) {
        const std::pair<double, double> point = editor.mapPoints[r];
        const int row = static_cast<int>(r);
        ImGui::TableNextRow();
        for (int k = 0; k < 2; ++k) {
            ImGui::TableSetColumnIndex(k);
            ImGui::PushID(row);
            ImGui::PushID(k);
            ImGui::Selectable(doubleToString(k == 0 ? point.first : point.second).c_str(), false);
            ImGui::PopID();
            ImGui::PopID();
            ofxImGuiSurfing::AddContextSelection(editor.selectedPoint, row, popup);
        }
    }
    ImGui::EndTable();
    if (ImGui::BeginPopup("item context menu##mapdel")) {
        ofxImGuiSurfing::AddBigButton(deleteValueButton, 150, 40);
        ImGui::EndPopup();
    }
}

std::optional<Camera> ofApp::cameraAt(size_t c) const {
    std::lock_guard<std::mutex> lock(manager.camerasMutex);
    if (c >= manager.cameras.size()) return std::nullopt;
    return manager.cameras[c];
}

void ofApp::drawCamerasWindow() {
    ofxImGuiSurfing::AddParameter(cameraName);
    ImGui::SameLine();
    ofxImGuiSurfing::AddBigButton(addCameraButton, 110, 40);

    if (!ImGui::BeginTable("Cameras", 5, ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg)) return;
    for (const char* header : {"Name", "Focus", "Iris", "Zoom", "##Free-D ID"}) ImGui::TableSetupColumn(header);
    ImGui::TableHeadersRow();

    // Each row draws from a handle on its camera, taken under the lock and drawn without
    // it: a widget may fire a listener that edits the list. A press may remove a camera, so
    // the count is read anew for every row.
    for (size_t c = 0;; ++c) {
        std::optional<Camera> camera = cameraAt(c);
        if (!camera) break;
        const int row = static_cast<int>(c);
        ImGui::PushID(row);
        ImGui::TableNextRow();
        for (int k = 0; k < 5; ++k) {
            ImGui::TableSetColumnIndex(k);
            ImGui::PushID(k);
            if (k == 0) {
                ofxImGuiSurfing::AddParameter(camera->name);
                ofxImGuiSurfing::AddContextSelection(selectedCamera, row, 0);
            } else if (k < 4) {
                ofParameter<int>& source =
                    k == 1 ? camera->focusSource : k == 2 ? camera->irisSource : camera->zoomSource;
                const float mapped =
                    k == 1 ? camera->sample.focusMapped : k == 2 ? camera->sample.irisMapped : camera->sample.zoomMapped;
                const int index = source.get();
                if (index < 0 || static_cast<size_t>(index) >= encoderNames.size()) {
                    // The hub may have listed a source and pointed a waiting choice at it since
                    // this frame's copy of the names: only a position the list lacks is reset.
                    encoderNames = manager.sourceNames();
                    if (index < 0 || static_cast<size_t>(index) >= encoderNames.size()) source.set(0);
                }
                // The pick lands on a stand-in first and reaches the camera together with the
                // drop of its waiting choice, so the hub cannot apply that one over it.
                ofParameter<int> pick(source.getName(), source.get(), source.getMin(), source.getMax());
                if (gui.AddCombo(pick, encoderNames))
                    chooseSource(c, static_cast<WaitingChoices::Role>(k - 1), source, pick.get());
                for (int i = 0; i < 6; ++i) ImGui::Spacing();
                ofxImGuiSurfing::AddTextWrapped(ofToUpper(ofToString(mapped)));
                for (int i = 0; i < 3; ++i) ImGui::Spacing();
            } else {
                removeCameraRow = row;
                ofxImGuiSurfing::AddBigButton(removeCameraButton, 150, 40);
                removeCameraRow = -1;
            }
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void ofApp::chooseSource(size_t camera, WaitingChoices::Role role, ofParameter<int>& source, int index) {
    std::lock_guard<std::mutex> lock(manager.waitingMutex);
    manager.waitingChoices.drop(camera, role);
    source.set(index);
}

void ofApp::chooseMap(EncoderObject& source, int index) {
    std::lock_guard<std::mutex> lock(manager.waitingMutex);
    manager.waitingChoices.dropMap(source.name);
    source.mapIndex.set(index);
}

void ofApp::drawDestinationList(const std::vector<std::string>& destinations, int& selected,
                                const char* popupId, ofParameter<bool>& deleteButton) {
    const ImGuiID popup = ImGui::GetID(popupId);
    for (size_t k = 0; k < destinations.size(); ++k) {
        // The label shows the text up to "##"; the row's own scope keeps equal texts apart.
        ImGui::PushID(static_cast<int>(k));
        ImGui::Selectable(destinations[k].c_str(), false);
        ImGui::PopID();
        ofxImGuiSurfing::AddContextSelection(selected, static_cast<int>(k), popup);
    }
    // One popup for the whole list, acting on the line last pressed with the right button.
    if (ImGui::BeginPopup(popupId)) {
        ofxImGuiSurfing::AddBigButton(deleteButton, 150, 40);
        ImGui::EndPopup();
    }
}

void ofApp::drawOutputWindow() {
    if (ImGui::TreeNode("MIRVA 2##1")) {
        ImGui::Bullet();
        ImGui::TextUnformatted("236.12.12.12:60608");
        drawDestinationList(manager.mirva2Sender.destinations.get(), selectedMirva2Dest,
                            "item context menu##mirva2", deleteMirva2DestButton);
        ofxImGuiSurfing::AddParameter(newMirva2Dest);
        ImGui::SameLine();
        ofxImGuiSurfing::AddSmallButton(addMirva2DestButton, 75, 35);
        ImGui::TreePop();
        ImGui::Separator();
    }
    if (!ImGui::TreeNode("OSC##152")) return;
    ofxImGuiSurfing::AddHelpMarker("/mirva/[camera name]/raw [focus][iris][zoom]\n"
                                   "/mirva/[camera name]/mapped [focus][iris][zoom]");
    drawDestinationList(manager.oscSender.destinations.get(), selectedOscDest, "item context menu##osc2",
                        deleteOscDestButton);
    ofxImGuiSurfing::AddParameter(newOscDest);
    ofxImGuiSurfing::AddSmallButton(addOscDestButton, 75, 35);
    ofxImGuiSurfing::AddParameter(manager.oscSender.sendAsInteger);
    ImGui::SameLine();
    ofxImGuiSurfing::AddHelpMarker(
        "Multiplies the mapped values by 100 to be sent as an integer, used by media servers that take whole numbers");
    ImGui::TreePop();
    ImGui::Separator();
}

void ofApp::drawMenuWindow() {
    if (ImGui::BeginMainMenuBar()) {
        if (ImGui::BeginMenu("File")) {
            if (ImGui::MenuItem("Save Settings")) saveSettings();
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Output")) {
            ofxImGuiSurfing::AddParameter(manager.outputer.outputRate);
            ofxImGuiSurfing::AddParameter(manager.outputDelay, "%.3f");
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Lens")) {
            if (ImGui::MenuItem("Map Encoder")) showLensMapWindow = !showLensMapWindow;
            if (ImGui::MenuItem("Open Lens Map Folder")) openLensMapFolder();
            ImGui::EndMenu();
        }
        // Wide enough for an address; a combo filling the bar would push its help marker off it.
        NetworkAdapterSelector& adapters = manager.mirva2Sender.adapterSelector;
        if (gui.AddCombo(adapters.selectedIndex, adapters.adapters, 12.0f * ImGui::GetFontSize())) saveSettings();
        ImGui::SameLine();
        ofxImGuiSurfing::AddHelpMarker("Requires Restart");
        ImGui::EndMainMenuBar();
    }
    ofxImGuiSurfing::AddBigButton(mapEncoderButton, 150, 75);
    ImGui::SameLine();
    ofxImGuiSurfing::AddBigButton(blackoutButton, 150, 75);
    ImGui::SameLine();
    ofxImGuiSurfing::AddBigButton(scanButton, 150, 75);
    ImGui::SameLine();
    const std::string timecode = manager.getLastTimecode();
    ImGui::TextUnformatted(timecode.c_str(), timecode.c_str() + timecode.size());
}

void ofApp::openLensMapFolder() {
    // The folder is made on the first save of a map; open it even before that.
    const std::string folder = ofToDataPath("lensmaps", true);
    if (!ofDirectory::doesDirectoryExist(folder, false)) ofDirectory::createDirectory(folder, false, true);
    // A failure has already put its one line in the log.
    ofOpenFolder(folder);
}

void ofApp::exit() {
    std::cout << "exit" << std::endl;
    manager.kettlefin1Listener.stop();
}

void ofApp::handleMessage(ofMessage) {}

std::string ofApp::savedAdapterAddress() { return SettingsFile::savedAdapterAddress(); }

void ofApp::loadSettings() {
    if (!settingsFile.load() && SettingsFile::keepUnloadable()) saveSettings();
}

void ofApp::saveSettings() { settingsFile.save(); }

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

// Every row has its own button, so a press removes that row's camera; the right-click
// selection is never shown and must not decide which camera goes off the air.
void ofApp::onRemoveCamera(bool&) { removeCamera(removeCameraRow); }

void ofApp::removeCamera(int position) {
    std::cout << "index " << position << std::flush;
    // The cameras behind take the place before theirs, and their waiting choices with them.
    std::lock_guard<std::mutex> waitLock(manager.waitingMutex);
    std::lock_guard<std::mutex> lock(manager.camerasMutex);
    if (position >= 0 && static_cast<size_t>(position) < manager.cameras.size()) {
        manager.cameras.erase(manager.cameras.begin() + position);
        manager.waitingChoices.removeCamera(static_cast<size_t>(position));
    }
}

void ofApp::onAddMirva2Destination(bool&) { manager.mirva2Sender.addDestination(newMirva2Dest.get()); }

void ofApp::onDeleteMirva2Destination(bool&) { manager.mirva2Sender.destinations.remove(selectedMirva2Dest); }

void ofApp::onAddOscDestination(bool&) { manager.oscSender.addDestination(newOscDest.get()); }

void ofApp::onDeleteOscDestination(bool&) { manager.oscSender.destinations.remove(selectedOscDest); }

void ofApp::onToggleMapEncoder(bool&) { showLensMapWindow = !showLensMapWindow; }

void ofApp::onAddValue(bool&) { lensMapEditor.addValue(); }

void ofApp::onDeleteValue(bool&) { lensMapEditor.deleteValue(); }

void ofApp::onSaveMap(bool&) { lensMapEditor.saveMap(); }

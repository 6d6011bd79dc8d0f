#pragma once
// The application object: the hub, the lens-map editor, the GUI and its actions.
#include <optional>
#include <string>
#include <vector>

#include "EncoderManager.h"
#include "LensMapEditor.h"
#include "SettingsFile.h"
#include "ofBaseApp.h"
#include "ofParameter.h"
#include "ofxSurfingImGui.h"
#include "ofxXmlSettings.h"

class ofApp : public ofBaseApp {
public:
    ofApp();
    ~ofApp() override;

    void setup() override;
    void update() override;
    void draw() override;
    void exit() override;
    void handleMessage(ofMessage msg) override;

    // The steps of setup() besides the hub's set-up and the settings load, in their order.
    // Tests and benchmarks run the last two over a headless GUI manager.
    void setupWindow();
    void setupGui();
    void setupGuiLook();
    void setupParameters();

    // The windows of one frame, between the GUI frame's begin and end, and their bodies.
    void drawWindows();
    void drawEncodersWindow();
    void drawLensMapWindow(ofxSurfing_ImGui_Manager& guiManager);
    void drawCamerasWindow();
    void drawOutputWindow();
    void drawMenuWindow();

    void openLensMapFolder();

    // "settings:ipAddress" alone, read only, quietly: "" when the file does not load.
    static std::string savedAdapterAddress();
    void loadSettings();
    void saveSettings();

    void onBlackout(bool& value);
    void onScanDevices(bool& value);
    void onAddCamera(bool& value);
    void onRemoveCamera(bool& value);
    // Writes "index " and the position (no line end), then removes the camera there, if any;
    // the cameras behind move up one place.
    void removeCamera(int position);
    // The operator's pick of a source for the camera at `camera` in that role: drops the choice waiting
    // there, under the same lock under which the hub applies it.
    void chooseSource(size_t camera, WaitingChoices::Role role, ofParameter<int>& source, int index);
    // The operator's pick of a lens map for a source in "Encoders": the map that source waited
    // for or missed by name no longer counts.
    void chooseMap(EncoderObject& source, int index);
    void onAddMirva2Destination(bool& value);
    void onDeleteMirva2Destination(bool& value);
    void onAddOscDestination(bool& value);
    void onDeleteOscDestination(bool& value);
    void onToggleMapEncoder(bool& value);
    void onAddValue(bool& value);
    void onDeleteValue(bool& value);
    void onSaveMap(bool& value);

    ofxXmlSettings settingsXml;
    ofxSurfing_ImGui_Manager gui;
    bool showEncodersWindow = false;
    bool showCamerasWindow = false;
    bool showMenuWindow = false;
    bool showOutputWindow = false;
    ofParameter<bool> mapEncoderButton;
    std::vector<std::string> encoderNames;
    std::vector<std::string> mapTypeNames{"Focus", "Iris", "Zoom"};
    std::vector<std::string> unitNames{"Imperial", "Metric"};
    ofParameter<bool> blackoutButton;
    ofParameter<bool> scanButton;
    ofParameter<std::string> cameraName;
    ofParameter<bool> addCameraButton;
    ofParameter<bool> removeCameraButton;
    ofParameter<bool> deleteMirva2DestButton;
    ofParameter<bool> deleteOscDestButton;
    int selectedMirva2Dest = 0;
    int selectedOscDest = 0;
    EncoderManager manager;
    int selectedCamera = 0;
    // The row of the "Cameras" table whose "Remove Camera" button is being drawn: a press
    // fires the button's listener from inside that row, and it removes that row's camera.
    // -1 outside the table.
    int removeCameraRow = -1;
    bool showLensMapWindow = false;
    LensMapEditor lensMapEditor{manager};
    SettingsFile settingsFile{manager, settingsXml};
    ofParameter<bool> addValueButton;
    ofParameter<bool> saveMapButton;
    ofParameter<bool> deleteValueButton;
    ofParameter<std::string> newMirva2Dest;
    ofParameter<bool> addMirva2DestButton;
    ofParameter<std::string> newOscDest;
    ofParameter<bool> addOscDestButton;

private:
    // A handle on camera c (sharing its parameters) with a copy of its latest sample; none
    // past the end. Holds camerasMutex only for the copy.
    std::optional<Camera> cameraAt(size_t c) const;
    // A destination list of the Output window: a line per text, each selecting its position
    // on a right-button press, and the list's popup with its "Delete" button.
    void drawDestinationList(const std::vector<std::string>& destinations, int& selected, const char* popupId,
                             ofParameter<bool>& deleteButton);
};

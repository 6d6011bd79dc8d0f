#pragma once
// The GUI manager: sets Dear ImGui up on the application window, begins and
// ends each GUI frame and each window, holds the fonts and the index combo.
// Main thread only.
#include <string>
#include <vector>

#include <imgui.h>

#include "ofParameter.h"

// How the manager meets the GUI library. Instantiated: the manager creates the
// ImGui context on the application window itself and renders every frame
// itself. Headless (setupHeadless): a context without any window, for tests
// and benchmarks; the caller drives the frames and their input.
enum SurfingImGuiInstantiationMode {
    IM_GUI_MODE_INSTANTIATED = 1,
    IM_GUI_MODE_HEADLESS = 2
};

class ofxSurfing_ImGui_Manager {
public:
    ofxSurfing_ImGui_Manager() = default;
    // Shuts the back ends down; the application window must still be open,
    // which the kit's main loop sees to by destroying the application first.
    ~ofxSurfing_ImGui_Manager();
    ofxSurfing_ImGui_Manager(const ofxSurfing_ImGui_Manager&) = delete;
    ofxSurfing_ImGui_Manager& operator=(const ofxSurfing_ImGui_Manager&) = delete;

    // Creates the ImGui context and binds it to ofGetGLFWWindow(): GLFW input
    // back end (chaining the kit's own callbacks) and OpenGL 2 renderer. Without
    // a window it logs an error and the manager stays inactive.
    void setup(SurfingImGuiInstantiationMode mode = IM_GUI_MODE_INSTANTIATED);
    // A context of its own without a window or back ends: a fixed display size,
    // no "imgui.ini", key indices equal to ImGuiKey values. The caller sets the
    // frame's input and delta time in ImGui::GetIO() before each begin(); the
    // frame ends in draw data only. Fonts are added as in the windowed mode.
    void setupHeadless(float displayWidth = 1024.0f, float displayHeight = 768.0f);
    bool isSetup() const;
    bool isHeadless() const;

    // "Auto Resize": on by default; while on, every window fits its contents.
    void setAutoResize(bool autoResize);
    bool getAutoResize() const;

    // Adds a font from a file in the data folder (ofToDataPath) at a pixel
    // size. A missing file adds nothing and returns false. Call it outside a
    // GUI frame; the font texture is rebuilt at the next frame begin.
    bool pushFont(const std::string& path, int size);
    // Makes the manager's font at this index (0 = first pushed) the current
    // font of every window. False when there is no font at that index.
    bool setDefaultFontIndex(int index);
    int getNumFonts() const;

    // Once each per frame: begin first, end last; end renders the frame. While a slider's
    // typed field (Ctrl+click) is active, begin makes the frame's typed commas points.
    void begin();
    void end();

    // Begins a window with a close box (when open is not null; a click on it
    // sets *open to false). Returns whether the body is to be drawn: on true
    // draw it, then call endWindow(); on false the window is already ended
    // (an endWindow() then does nothing).
    bool beginWindow(const std::string& name, bool* open = nullptr,
                     ImGuiWindowFlags flags = ImGuiWindowFlags_None);
    void endWindow();

    // Index combo over names, labelled " ", as wide as the line less 13 px
    // (or the width given, where the rest of the line must stay free), in an
    // id scope of the parameter's name. An empty list draws nothing. A pick,
    // also of the current item, sets the parameter (see pickComboItem).
    // Returns true when an item was picked.
    bool AddCombo(ofParameter<int> parameter, std::vector<std::string> names, float width = 0.0f);

    // What a pick in the index combo does: sets the parameter to the index
    // held to its min..max (notifying its listeners even when unchanged) and
    // logs the notice "Combo: <name> <value>". Returns the value set.
    static int pickComboItem(ofParameter<int>& parameter, int index);

private:
    ImGuiContext* context_ = nullptr;
    bool ready_ = false;
    bool headless_ = false;
    bool inFrame_ = false;
    bool autoResize_ = true;
    int openWindows_ = 0;  // begun with true and not yet ended
    std::vector<ImFont*> fonts_;
};

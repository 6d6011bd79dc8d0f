#include "ofxSurfing_ImGui_Manager.h"

#include <filesystem>
#include <system_error>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl2.h>
#include <imgui_internal.h>

#include "ofAppRunner.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofUtils.h"
#include "ofxSurfing_ImGui_Widgets.h"

namespace {
const char* const kModule = "ofxSurfing_ImGui_Manager";

// A slider's typed field (Ctrl+click) lets only '.' through as the decimal point and drops a
// ',' before any callback of the widget sees it, so "0,5" read 5. The frame's queued characters
// are read by the active field, settled once the frame has begun: while that is a typed field
// its commas become points, as later versions of the library do. Text fields keep every character.
void takeCommaAsPointInTypedField() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId == 0 || !ImGui::TempInputIsActive(g.ActiveId)) {
        return;
    }
    for (ImWchar& c : g.IO.InputQueueCharacters) {
        if (c == ',') {
            c = '.';
        }
    }
}
}  // namespace

ofxSurfing_ImGui_Manager::~ofxSurfing_ImGui_Manager() {
    if (!ready_) {
        return;
    }
    ImGui::SetCurrentContext(context_);
    if (!headless_) {
        ImGui_ImplOpenGL2_Shutdown();
        ImGui_ImplGlfw_Shutdown();
    }
    // Writes "imgui.ini" when the context has a file name for it.
    ImGui::DestroyContext(context_);
}

void ofxSurfing_ImGui_Manager::setup(SurfingImGuiInstantiationMode mode) {
    if (ready_) {
        return;
    }
    if (mode == IM_GUI_MODE_HEADLESS) {
        setupHeadless();
        return;
    }
    if (mode != IM_GUI_MODE_INSTANTIATED) {
        ofLogError(kModule) << "unknown set-up mode " << static_cast<int>(mode);
        return;
    }
    GLFWwindow* window = ofGetGLFWWindow();
    if (!window) {
        ofLogError(kModule) << "no application window to draw the GUI in";
        return;
    }
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGui::StyleColorsDark();
    // The kit's own callbacks are already on the window; the back end chains them.
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL2_Init();
    ready_ = true;
}

void ofxSurfing_ImGui_Manager::setupHeadless(float displayWidth, float displayHeight) {
    if (ready_) {
        return;
    }
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(displayWidth, displayHeight);
    io.DeltaTime = 1.0f / 60.0f;
    // A test or benchmark must not leave a layout file in the working directory.
    io.IniFilename = nullptr;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        io.KeyMap[key] = key;
    }
    headless_ = true;
    ready_ = true;
}

bool ofxSurfing_ImGui_Manager::isSetup() const {
    return ready_;
}

bool ofxSurfing_ImGui_Manager::isHeadless() const {
    return headless_;
}

void ofxSurfing_ImGui_Manager::setAutoResize(bool autoResize) {
    autoResize_ = autoResize;
}

bool ofxSurfing_ImGui_Manager::getAutoResize() const {
    return autoResize_;
}

bool ofxSurfing_ImGui_Manager::pushFont(const std::string& path, int size) {
    if (!ready_) {
        ofLogError(kModule) << "pushFont before setup: " << path;
        return false;
    }
    const std::string file = ofToDataPath(path, true);
    std::error_code error;
    // The library asserts on a file it cannot open, so look first.
    if (!std::filesystem::is_regular_file(file, error) || size <= 0) {
        ofLogWarning(kModule) << "font not added: " << file;
        return false;
    }
    ImFont* font = ImGui::GetIO().Fonts->AddFontFromFileTTF(file.c_str(), static_cast<float>(size));
    if (!font) {
        ofLogWarning(kModule) << "font not added: " << file;
        return false;
    }
    fonts_.push_back(font);
    // The atlas is built anew at the next frame begin (by the renderer when there is one).
    if (!headless_) {
        ImGui_ImplOpenGL2_DestroyFontsTexture();
    }
    return true;
}

bool ofxSurfing_ImGui_Manager::setDefaultFontIndex(int index) {
    if (!ready_ || index < 0 || index >= static_cast<int>(fonts_.size())) {
        return false;
    }
    ImGui::GetIO().FontDefault = fonts_[static_cast<size_t>(index)];
    return true;
}

int ofxSurfing_ImGui_Manager::getNumFonts() const {
    return static_cast<int>(fonts_.size());
}

void ofxSurfing_ImGui_Manager::begin() {
    if (!ready_ || inFrame_) {
        return;
    }
    ImGui::SetCurrentContext(context_);
    if (headless_) {
        ImGuiIO& io = ImGui::GetIO();
        // Without a renderer nobody builds the atlas; the library needs it built.
        if (!io.Fonts->IsBuilt()) {
            unsigned char* pixels = nullptr;
            int width = 0;
            int height = 0;
            io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        }
        if (!(io.DeltaTime > 0.0f)) {
            io.DeltaTime = 1.0f / 60.0f;
        }
    } else {
        ImGui_ImplOpenGL2_NewFrame();
        ImGui_ImplGlfw_NewFrame();
    }
    ImGui::NewFrame();
    takeCommaAsPointInTypedField();
    inFrame_ = true;
}

void ofxSurfing_ImGui_Manager::end() {
    if (!inFrame_) {
        return;
    }
    // Windows left open by their caller are ended here, so the frame renders.
    while (openWindows_ > 0) {
        --openWindows_;
        ImGui::End();
    }
    ImGui::Render();
    if (!headless_) {
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    }
    inFrame_ = false;
}

bool ofxSurfing_ImGui_Manager::beginWindow(const std::string& name, bool* open, ImGuiWindowFlags flags) {
    if (!inFrame_) {
        return false;
    }
    if (autoResize_) {
        flags |= ImGuiWindowFlags_AlwaysAutoResize;
    }
    if (!ImGui::Begin(name.c_str(), open, flags)) {
        // Collapsed or clipped: the library still needs its End.
        ImGui::End();
        return false;
    }
    ++openWindows_;
    return true;
}

void ofxSurfing_ImGui_Manager::endWindow() {
    // A call after a begin that returned false has nothing to end; ending
    // the library's window twice would unbalance its window stack.
    if (inFrame_ && openWindows_ > 0) {
        --openWindows_;
        ImGui::End();
    }
}

int ofxSurfing_ImGui_Manager::pickComboItem(ofParameter<int>& parameter, int index) {
    const int lowest = parameter.getMin();
    const int highest = parameter.getMax();
    int value = index;
    if (value > highest) {
        value = highest;
    }
    if (value < lowest) {
        value = lowest;
    }
    parameter.set(value);
    ofLogNotice("ofxSurfing_ImGui_Manager::AddCombo") << "Combo: " << parameter.getName() << " "
                                                       << ofToString(value);
    return value;
}

bool ofxSurfing_ImGui_Manager::AddCombo(ofParameter<int> parameter, std::vector<std::string> names, float width) {
    if (names.empty()) {
        return false;
    }
    const int current = parameter.get();
    const bool valid = current >= 0 && current < static_cast<int>(names.size());
    const std::string preview = valid ? names[static_cast<size_t>(current)] : std::string();

    int picked = -1;
    ImGui::PushID(parameter.getName().c_str());
    ImGui::SetNextItemWidth(width > 0.0f ? width : ImGui::GetContentRegionAvail().x - 13.0f);
    if (ofxImGuiSurfing::BeginComboPlain(" ", preview)) {
        picked = ofxImGuiSurfing::AddComboItems(names, current);
        ImGui::EndCombo();
    }
    ImGui::PopID();
    ImGui::Spacing();

    if (picked < 0) {
        return false;
    }
    pickComboItem(parameter, picked);
    return true;
}

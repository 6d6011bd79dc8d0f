/*
 * Records every widget and text of a frame by intercepting ImGui's ItemAdd and both
 * ImDrawList::AddText overloads through link-time wrapped symbols, storing them in file-level
 * vectors while a driver exists. GuiDriver writes its held mouse, Ctrl and key state into ImGuiIO
 * before each frame, clears the recordings and runs the frame callback, so every query afterwards
 * sees only the last frame. Queries locate a widget by hashing an id path under its window's id,
 * the way ImGui builds ids, and filter the recorded texts by window. The recording flag and
 * vectors are shared globals, so two drivers alive at once would clear and stop each other's
 * records.
 */
#include "GuiDriver.h"

#include <cstring>

namespace {

// The widgets and texts of the frame being drawn, recorded while a driver runs.
bool recording = false;
// Cleared at the start of each driven frame and when the driver is destroyed, so between frames it
// holds exactly what the last frame added.
std::vector<guitest::Item> frameItems;
std::vector<guitest::Text> frameTexts;

// The window a draw list belongs to: a widget may draw into its own window's list while
// another window (its popup) is current.
ImGuiWindow* windowOf(const ImDrawList* list) {
    // Linear scan over every window. When no window owns the list, the window current at draw time
    // is used.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->DrawList == list) return w;
    return ImGui::GetCurrentWindowRead();
}

void recordText(const ImDrawList* list, const ImVec2& position, ImU32 colour, const char* begin, const char* end) {
    // A null begin means there is no text to record. A null end means a NUL-terminated string, the
    // same rule AddText follows.
    if (!recording || !begin) return;
    if (!end) end = begin + std::strlen(begin);
    frameTexts.push_back({std::string(begin, end), position, colour, windowOf(list)});
}

}  // namespace

// Dear ImGui's ItemAdd and ImDrawList::AddText, wrapped at link time (--wrap) in the unit
// tests only: every widget passes through the first with its rectangle and id, every text
// through the second, each inside its window.
extern "C" {
// The linker resolves this name to the library's own ItemAdd, so the wrapper can forward to it.
bool __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* navBb,
                                              ImGuiItemFlags flags);
bool __wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i(const ImRect& bb, ImGuiID id, const ImRect* navBb,
                                              ImGuiItemFlags flags) {
    // Recorded before the real call, which returns false for clipped items, so widgets scrolled
    // out of view are still found; findVisible depends on this.
    if (recording) frameItems.push_back({id, bb, ImGui::GetCurrentWindowRead()});
    return __real__ZN5ImGui7ItemAddERK6ImRectjPS1_i(bb, id, navBb, flags);
}

void __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* list, const ImFont* font,
                                                                         float size, const ImVec2& position,
                                                                         ImU32 colour, const char* begin,
                                                                         const char* end, float wrapWidth,
                                                                         const ImVec4* clip);
void __wrap__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(ImDrawList* list, const ImFont* font,
                                                                         float size, const ImVec2& position,
                                                                         ImU32 colour, const char* begin,
                                                                         const char* end, float wrapWidth,
                                                                         const ImVec4* clip) {
    // Both AddText overloads record through the same helper, so text is captured whichever one a
    // widget uses.
    recordText(list, position, colour, begin, end);
    __real__ZN10ImDrawList7AddTextEPK6ImFontfRK6ImVec2jPKcS7_fPK6ImVec4(list, font, size, position, colour, begin,
                                                                        end, wrapWidth, clip);
}

void __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* list, const ImVec2& position, ImU32 colour,
                                                    const char* begin, const char* end);
void __wrap__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(ImDrawList* list, const ImVec2& position, ImU32 colour,
                                                    const char* begin, const char* end) {
    recordText(list, position, colour, begin, end);
    __real__ZN10ImDrawList7AddTextERK6ImVec2jPKcS4_(list, position, colour, begin, end);
}
}

namespace guitest {

// Folds each part into the running id in path order: a number is hashed by its bytes as
// PushID(int) does, a label by ImHashStr with its explicit length. For {"Cameras", 2, 4, "Remove
// Camera"} the window id seeds the hash of "Cameras", then 2, then 4, then the label.
ImGuiID idOf(ImGuiID scope, const IdPath& path) {
    ImGuiID id = scope;
    for (const IdPart& part : path) {
        if (const int* number = std::get_if<int>(&part)) {
            id = ImHashData(number, sizeof(int), id);
        } else {
            const std::string& label = std::get<std::string>(part);
            id = ImHashStr(label.c_str(), label.size(), id);
        }
    }
    return id;
}

GuiDriver::GuiDriver(std::function<void()> frame) : frame_(std::move(frame)) {
    // Two clicks on one spot are two clicks here, never a double click.
    ImGui::GetIO().MouseDoubleClickTime = 0.0f;
    // Every ItemAdd and AddText in any frame from here on is recorded, including frames not run
    // through frames().
    recording = true;
}

GuiDriver::~GuiDriver() {
    recording = false;
    frameItems.clear();
    frameTexts.clear();
}

void GuiDriver::applyInput() {
    ImGuiIO& io = ImGui::GetIO();
    // A fixed step keeps time-dependent widget behaviour the same from run to run.
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = mouse_;
    for (int b = 0; b < 5; ++b) io.MouseDown[b] = buttons_[b];
    io.KeyCtrl = ctrl_;
    // Every key is cleared first, then only the keys in keysDown_ are set through KeyMap, so a key
    // released by key() really reads as up.
    for (bool& down : io.KeysDown) down = false;
    for (ImGuiKey k : keysDown_) io.KeysDown[io.KeyMap[k]] = true;
}

void GuiDriver::frames(int count) {
    for (int i = 0; i < count; ++i) {
        applyInput();
        // Cleared before the frame runs so that find and texts never mix widgets from two frames.
        frameItems.clear();
        frameTexts.clear();
        frame_();
    }
}

void GuiDriver::moveTo(ImVec2 position) { mouse_ = position; }

void GuiDriver::setButton(int button, bool down) { buttons_[button] = down; }

void GuiDriver::setCtrl(bool down) { ctrl_ = down; }

void GuiDriver::click(ImVec2 position, int button) {
    moveTo(position);
    // The frame at the new position lets ImGui register the hover before the button goes down, so
    // the press lands on the widget.
    frames();
    setButton(button, true);
    frames();
    setButton(button, false);
    // Two frames after the release: one for the click itself, one for what it opened or added to
    // be laid out and recorded.
    frames(2);
}

void GuiDriver::click(const Item& item, int button) {
    if (item.window) click(item.centre(), button);
}

void GuiDriver::ctrlClick(const Item& item) {
    setCtrl(true);
    click(item);
    setCtrl(false);
    // One more frame with Ctrl up, so the next action does not see it still held.
    frames();
}

void GuiDriver::type(const std::string& text) {
    for (char c : text) {
        // Cast through unsigned char so bytes above 127 are not sign-extended into huge code
        // points.
        ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        frames();
    }
}

void GuiDriver::key(ImGuiKey key) {
    keysDown_.push_back(key);
    // Held for exactly one frame; clearing the list releases every key at once.
    frames();
    keysDown_.clear();
    frames();
}

void GuiDriver::wheel(ImVec2 over, float steps) {
    moveTo(over);
    frames();
    ImGui::GetIO().MouseWheel = steps;
    // Two frames so the scroll is applied and the content is laid out again at its new offset.
    frames(2);
}

const std::vector<Item>& GuiDriver::items() const { return frameItems; }

const std::vector<Text>& GuiDriver::texts() const { return frameTexts; }

std::string GuiDriver::text() const {
    std::string out;
    for (const Text& t : frameTexts) out += t.text + "\n";
    return out;
}

std::vector<Text> GuiDriver::textsOf(const std::string& name) const {
    std::vector<Text> out;
    const ImGuiWindow* w = window(name);
    for (const Text& t : frameTexts)
        if (w && t.window == w) out.push_back(t);
    return out;
}

ImGuiWindow* GuiDriver::window(const std::string& name) const { return ImGui::FindWindowByName(name.c_str()); }

std::optional<Item> GuiDriver::find(const std::string& name, const IdPath& path) const {
    ImGuiWindow* w = window(name);
    if (!w) return std::nullopt;
    const ImGuiID id = idOf(w->ID, path);
    // Both window and id must match, so equal labels in two windows are kept apart; the first
    // match in drawing order wins.
    for (const Item& item : frameItems)
        if (item.window == w && item.id == id) return item;
    return std::nullopt;
}

std::optional<Item> GuiDriver::findVisible(const std::string& name, const IdPath& path) {
    int stuck = 0;
    // At most 200 wheel steps, stopping early after three steps in a row that left the item where
    // it was, for example at the end of the scroll range.
    for (int step = 0; step < 200 && stuck < 3; ++step) {
        std::optional<Item> item = find(name, path);
        if (!item) return std::nullopt;
        const ImGuiWindow* w = item->window;
        const ImRect visible = w->InnerClipRect;
        // The whole rectangle must fit vertically; a widget cut by the edge still counts as out of
        // view.
        const bool inView = item->rect.Min.y >= visible.Min.y && item->rect.Max.y <= visible.Max.y;
        const bool above = item->rect.Min.y < visible.Min.y;
        // Above the content of a window scrolled to its top: the title or menu bar.
        if (inView || (above && w->Scroll.y <= 0.0f)) return item;
        // The scroll range follows the content a frame late: count only wheel steps that
        // moved nothing.
        const float before = item->rect.Min.y;
        // A positive step scrolls up toward an item above, a negative one down toward an item
        // below.
        wheel(visible.GetCenter(), above ? 1.0f : -1.0f);
        std::optional<Item> moved = find(name, path);
        stuck = (moved && moved->rect.Min.y == before) ? stuck + 1 : 0;
    }
    return find(name, path);
}

std::optional<Item> GuiDriver::findBefore(const std::string& name, const IdPath& path) const {
    std::optional<Item> target = find(name, path);
    if (!target) return std::nullopt;
    const Item* previous = nullptr;
    for (const Item& item : frameItems) {
        if (item.window != target->window) continue;
        // A target that is the first item of its window has no predecessor and gives nullopt.
        if (item.id == target->id) return previous ? std::optional<Item>(*previous) : std::nullopt;
        previous = &item;
    }
    return std::nullopt;
}

std::optional<Item> GuiDriver::findInPopup(const IdPath& path) const {
    // Walked backwards so a popup drawn later, usually the one opened last, is searched first; the
    // id is computed under each item's own popup window.
    for (auto it = frameItems.rbegin(); it != frameItems.rend(); ++it) {
        ImGuiWindow* w = it->window;
        if (!(w->Flags & ImGuiWindowFlags_Popup)) continue;
        if (it->id == idOf(w->ID, path)) return *it;
    }
    return std::nullopt;
}

std::vector<Item> GuiDriver::itemsOf(const ImGuiWindow* w) const {
    std::vector<Item> out;
    for (const Item& item : frameItems)
        if (item.window == w) out.push_back(item);
    return out;
}

std::vector<std::string> GuiDriver::windowsDrawn() const {
    const ImGuiWindowFlags aside = ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildWindow;
    std::vector<std::string> names;
    for (const Item& item : frameItems) {
        // The library's implicit window is begun every frame and left hidden when unused.
        if ((item.window->Flags & aside) || !item.window->Active) continue;
        const std::string name = item.window->Name;
        // Items of one window are mostly consecutive, so comparing with the last name skips the
        // full scan; the scan still keeps only the first appearance of each window.
        if (names.empty() || names.back() != name) {
            bool seen = false;
            for (const std::string& n : names) seen = seen || n == name;
            if (!seen) names.push_back(name);
        }
    }
    return names;
}

}  // namespace guitest

#pragma once
// Drives headless GUI frames the way an operator would: it moves the mouse, presses and
// releases buttons, types characters and keys through the library's input fields, runs
// frames, and finds where a widget was drawn in the last frame by its window and id path.
//
// Where widgets are: the unit tests are linked with the library's ItemAdd wrapped (see
// CMakeLists.txt), so every widget of a frame is recorded with its id and rectangle. A
// widget's id is the hash of its label over the id scopes around it, window first, so a
// path names it exactly: {"Add Camera", "Add Camera"} is the kit button "Add Camera" (the
// kit's buttons open a scope of their own name), {"Cameras", 2, 4, "Remove Camera"} the
// button in row 2, cell 4 of the table "Cameras".
//
// What was drawn: the library's draw-list AddText is wrapped the same way, so every text a
// frame renders is recorded with its window, position and colour, exactly as shown (a label
// only up to its "##").
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

namespace guitest {

// One widget of the last frame, as the library placed it.
struct Item {
    ImGuiID id = 0;  // 0 for plain text and other items without an id
    ImRect rect;
    ImGuiWindow* window = nullptr;

    ImVec2 centre() const { return ImVec2((rect.Min.x + rect.Max.x) * 0.5f, (rect.Min.y + rect.Max.y) * 0.5f); }
};

// One text of the last frame, as rendered.
struct Text {
    std::string text;
    ImVec2 position;
    ImU32 colour = 0;
    ImGuiWindow* window = nullptr;
};

// One step of an id path: a label (or an id text given to PushID), or a number given to PushID.
using IdPart = std::variant<std::string, int>;
using IdPath = std::vector<IdPart>;

// The id that a path gives under a scope (a window's id for a path from the window's top).
ImGuiID idOf(ImGuiID scope, const IdPath& path);

class GuiDriver {
public:
    // frame runs one whole frame: the GUI frame's begin, the windows, its end. The GUI
    // context must exist already. Only one driver at a time.
    explicit GuiDriver(std::function<void()> frame);
    ~GuiDriver();
    GuiDriver(const GuiDriver&) = delete;
    GuiDriver& operator=(const GuiDriver&) = delete;

    void frames(int count = 1);

    // Input. Each change is seen by the next frame; the helpers below run the frames.
    void moveTo(ImVec2 position);
    void setButton(int button, bool down);
    void setCtrl(bool down);
    // Move there, press, release, one frame each, and one more for what the click started
    // (a popup opening, a row added) to show. Clicks are never taken as double clicks.
    void click(ImVec2 position, int button = ImGuiMouseButton_Left);
    // An item that was not found (no window) is not clicked.
    void click(const Item& item, int button = ImGuiMouseButton_Left);
    void rightClick(const Item& item) { click(item, ImGuiMouseButton_Right); }
    void ctrlClick(const Item& item);
    // One character a frame, as typed on a keyboard (UTF-8 text).
    void type(const std::string& text);
    // A key held for one frame, then released for one.
    void key(ImGuiKey key);
    // Scrolls the window under the pointer by this many wheel steps (negative: down).
    void wheel(ImVec2 over, float steps);

    // The last frame.
    const std::vector<Item>& items() const;
    // The item of a window at a path from the window's top scope.
    std::optional<Item> find(const std::string& window, const IdPath& path) const;
    // The same, scrolling the window until the item is inside its visible area.
    std::optional<Item> findVisible(const std::string& window, const IdPath& path);
    // The item drawn right before the one found (a help marker before its field).
    std::optional<Item> findBefore(const std::string& window, const IdPath& path) const;
    // The item at a path in the popups open in the last frame (combo lists, menus, context
    // popups), the one opened last first.
    std::optional<Item> findInPopup(const IdPath& path) const;
    // Every item drawn in that window.
    std::vector<Item> itemsOf(const ImGuiWindow* window) const;

    ImGuiWindow* window(const std::string& name) const;
    // The windows (popups, tooltips and child windows aside) that had widgets in the last
    // frame, in the order they were drawn.
    std::vector<std::string> windowsDrawn() const;
    // Every text the last frame rendered, in drawing order, one a line.
    std::string text() const;
    // The texts rendered in one window (its title included).
    std::vector<Text> textsOf(const std::string& window) const;
    const std::vector<Text>& texts() const;

private:
    void applyInput();

    std::function<void()> frame_;
    ImVec2 mouse_{-1000.0f, -1000.0f};
    bool buttons_[5] = {};
    bool ctrl_ = false;
    std::vector<ImGuiKey> keysDown_;
};

}  // namespace guitest

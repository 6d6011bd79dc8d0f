/*
 * Draws single ofParameter values as ImGui widgets. An edit is written back to the parameter only
 * when the widget reports a change, and the function returns true in that case. Sliders are held
 * to the parameter's min and max, and text goes through a fixed buffer cut on a UTF-8 character
 * boundary. Combos paint their own preview and item text over items that have no label. Each
 * function draws into the current window, so it must run between the manager's begin and end;
 * tooltips and context selection act on the item drawn just before them.
 */
#include "ofxSurfing_ImGui_Widgets.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

namespace ofxImGuiSurfing {
namespace {

// Below this much width on the line a field takes half of it, so its label
// still has room; otherwise the library's default item width.
constexpr float kNarrowLine = 250.0f;

// Sets the width of the next item only, and only on a narrow line. Example: 200 px available gives
// a 100 px field, while 300 px leaves the default width.
void setFieldWidth() {
    const float available = ImGui::GetContentRegionAvail().x;
    if (available < kNarrowLine) {
        ImGui::SetNextItemWidth(available * 0.5f);
    }
}

// Shared by both button sizes. The hover colour is replaced with the plain Button colour, so the
// button does not light up under the pointer. A press sets the parameter to true; nothing here
// sets it back to false.
bool pressButton(ofParameter<bool>& parameter, float width, float height) {
    const std::string name = parameter.getName();
    ImGui::PushID(name.c_str());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_Button));
    const bool pressed = ImGui::Button(name.c_str(), ImVec2(width, height));
    ImGui::PopStyleColor();
    ImGui::PopID();
    if (pressed) {
        parameter.set(true);
    }
    return pressed;
}

}  // namespace

// Returns text that fits a buffer of capacity bytes including the terminating zero, so at most
// capacity-1 bytes, never cut inside a UTF-8 sequence. Example: capacity 4 and "ab" followed by a
// 2-byte character, 4 bytes in all. Length becomes 3, which is the character's second byte, a
// continuation byte, so start steps back to 2 and "ab" is returned.
std::string fitToCapacity(const std::string& text, std::size_t capacity) {
    if (capacity == 0) {
        return std::string();
    }
    std::size_t length = text.size();
    if (length < capacity) {
        return text;
    }
    length = capacity - 1;
    // Step back over continuation bytes (10xxxxxx) to the start of the
    // character that would be cut, and cut before it.
    std::size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return text.substr(0, start);
}

bool AddBigButton(ofParameter<bool>& parameter, float width, float height) {
    return pressButton(parameter, width, height);
}

bool AddSmallButton(ofParameter<bool>& parameter, float width, float height) {
    return pressButton(parameter, width, height);
}

bool AddParameter(ofParameter<std::string>& parameter) {
    // The buffer exists only during this call and is refilled from the parameter every frame, so
    // an edit lasts only through the set below.
    std::array<char, kTextFieldCapacity> buffer{};
    const std::string shown = fitToCapacity(parameter.get(), buffer.size());
    std::memcpy(buffer.data(), shown.data(), shown.size());
    // fitToCapacity returns at most buffer.size()-1 bytes, so this index stays inside the buffer.
    buffer[shown.size()] = '\0';

    setFieldWidth();
    if (!ImGui::InputText(parameter.getName().c_str(), buffer.data(), buffer.size())) {
        return false;
    }
    // InputText returns true on each edit, so the parameter and its listeners are updated once per
    // typed change.
    parameter.set(std::string(buffer.data()));
    return true;
}

bool AddParameter(ofParameter<int>& parameter) {
    // The library's sliders take at most half of the type's range.
    const int lowest = std::max(parameter.getMin(), INT_MIN / 2);
    const int highest = std::min(parameter.getMax(), INT_MAX / 2);
    int value = parameter.get();
    setFieldWidth();
    // AlwaysClamp also holds values typed by Ctrl+click to the slider's range, not only dragged
    // ones.
    if (!ImGui::SliderInt(parameter.getName().c_str(), &value, lowest, highest, "%d",
                          ImGuiSliderFlags_AlwaysClamp)) {
        return false;
    }
    parameter.set(value);
    return true;
}

bool AddParameter(ofParameter<float>& parameter, const char* format) {
    // The same halving applies to float ranges; a null format falls back to "%.3f".
    const float lowest = std::max(parameter.getMin(), -FLT_MAX / 2.0f);
    const float highest = std::min(parameter.getMax(), FLT_MAX / 2.0f);
    float value = parameter.get();
    setFieldWidth();
    if (!ImGui::SliderFloat(parameter.getName().c_str(), &value, lowest, highest,
                            format ? format : "%.3f", ImGuiSliderFlags_AlwaysClamp)) {
        return false;
    }
    parameter.set(value);
    return true;
}

bool AddParameter(ofParameter<bool>& parameter) {
    bool value = parameter.get();
    setFieldWidth();
    if (!ImGui::Checkbox(parameter.getName().c_str(), &value)) {
        return false;
    }
    parameter.set(value);
    return true;
}

// Draws nothing and returns false while the parameter's value is not a valid index into names, so
// an out-of-range value hides the combo entirely. The manager's AddCombo shows an empty preview in
// that case instead. A picked index is set unchanged, without being held to the parameter's min
// and max.
bool AddComboLabelled(ofParameter<int>& parameter, const std::vector<std::string>& names) {
    const int current = parameter.get();
    if (names.empty() || current < 0 || current >= static_cast<int>(names.size())) {
        return false;
    }
    int picked = -1;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.7f);
    if (BeginComboPlain(parameter.getName().c_str(), names[static_cast<size_t>(current)])) {
        picked = AddComboItems(names, current);
        ImGui::EndCombo();
    }
    if (picked < 0) {
        return false;
    }
    parameter.set(picked);
    return true;
}

// Begins a combo that has no preview of its own and paints the preview text itself. The frame
// rectangle is measured before BeginCombo places the item and moves the cursor. Painting is
// skipped when the frame is off-screen. The caller must call EndCombo only when this returns true.
bool BeginComboPlain(const char* label, const std::string& preview) {
    // The frame lies where the cursor stands, as wide as the next item; the arrow button
    // takes its right end.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::CalcItemWidth();
    const ImVec2 max(min.x + width, min.y + ImGui::GetFrameHeight());
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const bool visible = ImGui::IsRectVisible(min, max);
    const bool open = ImGui::BeginCombo(label, nullptr);
    if (!visible) {
        return open;
    }
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // The clip ends where the arrow button starts, so long text never runs under it. Example: a
    // frame at x 10, 200 px wide and 20 px high, clips text at x 190.
    const ImVec4 clip(min.x, min.y, max.x - ImGui::GetFrameHeight(), max.y);
    drawList->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(min.x + padding.x, min.y + padding.y),
                      ImGui::GetColorU32(ImGuiCol_Text), preview.c_str(), preview.c_str() + preview.size(), 0.0f,
                      &clip);
    return open;
}

// Returns the index clicked this frame, or -1 when none was clicked. Each line is a label-less
// Selectable in an id scope of its index, so equal names stay distinct. The name is painted at the
// line's start position, which is taken before the Selectable moves the cursor. The current item
// gets default focus, so keyboard navigation starts on it when the list opens.
int AddComboItems(const std::vector<std::string>& names, int current) {
    int picked = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const bool selected = static_cast<int>(i) == current;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::CalcTextSize(name.c_str(), name.c_str() + name.size()).x;
        ImGui::PushID(static_cast<int>(i));
        // No label of its own: the line is as wide as its name (which sizes the list) and
        // takes the whole width to click.
        if (ImGui::Selectable("##item", selected, ImGuiSelectableFlags_SpanAvailWidth, ImVec2(width, 0.0f))) {
            picked = static_cast<int>(i);
        }
        ImGui::PopID();
        ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), name.c_str(),
                                            name.c_str() + name.size());
        if (selected) {
            ImGui::SetItemDefaultFocus();
        }
    }
    return picked;
}

// A grey "(?)" whose tooltip wraps at 35 font sizes; for example, a 13 px font wraps at 455 px.
void AddHelpMarker(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted("(?)");
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void AddTooltip(const std::string& text) {
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
        ImGui::EndTooltip();
    }
}

// Acts on the item drawn just before. A right press over it sets selection to position and returns
// true. The popup, when popupId is non-zero, opens on the right button's release, so the selection
// is already made by then.
bool AddContextSelection(int& selection, int position, ImGuiID popupId) {
    // While a popup is open the lines behind it count as blocked; the press that closes the
    // popup must still pick the line under the pointer.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
        return false;
    }
    if (popupId != 0 && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        ImGui::OpenPopup(popupId);
    }
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        return false;
    }
    selection = position;
    return true;
}

void AddTextWrapped(const std::string& text) {
    // A wrap position of 0 wraps at the right edge of the window's content region.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopTextWrapPos();
}

void AddTextColored(const std::string& text, const ImVec4& colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopStyleColor();
}

}  // namespace ofxImGuiSurfing

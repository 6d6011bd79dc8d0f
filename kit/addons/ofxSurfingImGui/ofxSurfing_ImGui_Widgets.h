#pragma once
// Widgets over parameters. A widget's label is its parameter's name (ImGui
// shows it up to "##"; the whole name is the id). A widget writes its
// parameter only when ImGui reports a change, and the parameter's listeners
// run at once, inside the widget call. Main thread, inside a GUI frame.
#include <cstddef>
#include <string>
#include <vector>

#include <imgui.h>

#include "ofParameter.h"

namespace ofxImGuiSurfing {

// The text field's capacity in bytes, terminator included.
constexpr std::size_t kTextFieldCapacity = 255;

// A button of the given size (0 = fit the label; a negative width reaches
// that far from the right edge, as ImGui has it), in an id scope of its own.
// A press sets the parameter to true, also when it already is, so every
// press runs its listeners once. Hover keeps the normal button colour; only
// holding it down changes it. Returns true on a press.
bool AddBigButton(ofParameter<bool>& parameter, float width = 0.0f, float height = 0.0f);
// The same as the big button, for the smaller command buttons.
bool AddSmallButton(ofParameter<bool>& parameter, float width = 0.0f, float height = 0.0f);

// Single-line text field, label right of it; every keystroke writes the
// parameter. At most kTextFieldCapacity - 1 bytes are shown and can be
// typed; a longer value shows its first bytes (whole characters) and an
// edit stores what the field holds.
bool AddParameter(ofParameter<std::string>& parameter);
// Slider over the parameter's min..max ("%d"); typed values are held to it.
bool AddParameter(ofParameter<int>& parameter);
// Slider over min..max with the given display format (a constant of the
// caller's, never outside text); typed values are held to the range.
bool AddParameter(ofParameter<float>& parameter, const char* format = "%.3f");
// Check box labelled with the name.
bool AddParameter(ofParameter<bool>& parameter);

// Combo labelled with the parameter's name, 70% of the width left on the
// line. Drawn only while the list is not empty and the value is a position
// in it; a pick sets the parameter to that position, without clamping or log.
bool AddComboLabelled(ofParameter<int>& parameter, const std::vector<std::string>& names);

// ImGui::BeginCombo with its preview drawn as plain text: the names in combos come from
// devices, peers and files, so a "##" in one is shown like any other characters instead of
// hiding the rest. Returns whether the list is open; then call ImGui::EndCombo.
bool BeginComboPlain(const char* label, const std::string& preview);

// The items of an open combo, between BeginComboPlain (or ImGui::BeginCombo) and
// ImGui::EndCombo, each name drawn as plain text. Each item has an id scope of its own, so
// items of equal name stay apart; the one at position `current` shows as selected and takes
// the default focus (none when `current` is not a position in the list). Returns the
// position picked in this frame, or -1.
int AddComboItems(const std::vector<std::string>& names, int current);

// "(?)" in the disabled-text colour; while hovered, a tooltip with the help
// text as plain text wrapped at 35 times the font size. Put ImGui::SameLine()
// before it to stand it behind a widget.
void AddHelpMarker(const std::string& text);
// A plain-text tooltip while the item just drawn is hovered.
void AddTooltip(const std::string& text);

// Right-click selection for the item just drawn: a press of the right button
// over it sets `selection` to `position`; the release over it opens the popup
// `popupId` (0: none). Take the id with ImGui::GetID where the popup is begun,
// so that all rows of a list open the one popup whatever their own id scopes.
// An open popup does not keep another line from being picked this way.
// Returns true on the press.
bool AddContextSelection(int& selection, int position, ImGuiID popupId);

// Plain text (never a format), wrapped at the right end of the content region,
// which in a table is the cell's.
void AddTextWrapped(const std::string& text);
// Plain text in the given colour.
void AddTextColored(const std::string& text, const ImVec4& colour);

// The first bytes of text that fit a field of `capacity` bytes with its
// terminator, never cutting a UTF-8 character in two.
std::string fitToCapacity(const std::string& text, std::size_t capacity);

}  // namespace ofxImGuiSurfing

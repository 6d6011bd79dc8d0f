/*
 * Sets the current ImGui context's global style in two passes. First come sizes, paddings and
 * roundings; then colour slots are filled from a small palette of named tones, so slots with the
 * same role share one tone. It writes into ImGui::GetStyle(), so a context must already exist, and
 * every window drawn afterwards uses the result. It keeps no state of its own, and calling it
 * again writes the same values.
 */
#include "ofxSurfing_ImGui_Themes.h"

#include <imgui.h>

namespace ofxImGuiSurfing {

void ImGui_ThemeSequentity() {
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(10.0f, 10.0f);
    style.FramePadding = ImVec2(8.0f, 5.0f);
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    style.ItemInnerSpacing = ImVec2(6.0f, 4.0f);
    style.CellPadding = ImVec2(6.0f, 4.0f);
    style.IndentSpacing = 20.0f;
    style.ScrollbarSize = 14.0f;
    style.GrabMinSize = 12.0f;
    style.WindowBorderSize = 1.0f;
    style.ChildBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    // A frame border size of 0 draws no outline on fields; they stand apart from the panel by
    // their FrameBg tones alone.
    style.FrameBorderSize = 0.0f;
    style.WindowRounding = 4.0f;
    style.ChildRounding = 3.0f;
    style.FrameRounding = 3.0f;
    style.PopupRounding = 3.0f;
    style.ScrollbarRounding = 6.0f;
    style.GrabRounding = 3.0f;
    style.TabRounding = 3.0f;
    // The title text sits at the left (x 0) and is centred vertically (y 0.5).
    style.WindowTitleAlign = ImVec2(0.0f, 0.5f);

    const ImVec4 text(0.90f, 0.91f, 0.93f, 1.00f);
    const ImVec4 textDim(0.50f, 0.53f, 0.58f, 1.00f);
    // Opaque, so that a window opened over another stays readable.
    const ImVec4 panel(0.09f, 0.10f, 0.12f, 1.00f);
    const ImVec4 panelDeep(0.06f, 0.07f, 0.08f, 1.00f);
    const ImVec4 frame(0.17f, 0.19f, 0.22f, 1.00f);
    const ImVec4 frameLit(0.22f, 0.25f, 0.29f, 1.00f);
    const ImVec4 accent(0.16f, 0.47f, 0.50f, 1.00f);
    const ImVec4 accentLit(0.22f, 0.60f, 0.63f, 1.00f);
    const ImVec4 active(0.85f, 0.58f, 0.20f, 1.00f);
    const ImVec4 line(0.26f, 0.29f, 0.33f, 1.00f);

    // Any colour slot not assigned below keeps the value the previous style gave it.
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = text;
    c[ImGuiCol_TextDisabled] = textDim;
    c[ImGuiCol_WindowBg] = panel;
    // Alpha 0 lets child regions show their parent window's panel colour through.
    c[ImGuiCol_ChildBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    // Popups use alpha 0.98, so they are slightly see-through, unlike the opaque panel.
    c[ImGuiCol_PopupBg] = ImVec4(0.08f, 0.09f, 0.11f, 0.98f);
    c[ImGuiCol_Border] = line;
    c[ImGuiCol_BorderShadow] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    c[ImGuiCol_FrameBg] = frame;
    c[ImGuiCol_FrameBgHovered] = frameLit;
    c[ImGuiCol_FrameBgActive] = ImVec4(0.27f, 0.31f, 0.36f, 1.00f);
    c[ImGuiCol_TitleBg] = panelDeep;
    // The focused window's title uses a darkened accent (0.11/0.27/0.29 against accent
    // 0.16/0.47/0.50), so it stands apart from the panelDeep titles of the other windows.
    c[ImGuiCol_TitleBgActive] = ImVec4(0.11f, 0.27f, 0.29f, 1.00f);
    c[ImGuiCol_TitleBgCollapsed] = panelDeep;
    c[ImGuiCol_MenuBarBg] = ImVec4(0.12f, 0.13f, 0.15f, 1.00f);
    c[ImGuiCol_ScrollbarBg] = panelDeep;
    c[ImGuiCol_ScrollbarGrab] = frameLit;
    c[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.30f, 0.34f, 0.39f, 1.00f);
    c[ImGuiCol_ScrollbarGrabActive] = accent;
    // Amber marks check marks and whatever is held or dragged: the slider grab, the separator and
    // resize grip while dragged, and drag-and-drop targets.
    c[ImGuiCol_CheckMark] = active;
    c[ImGuiCol_SliderGrab] = accentLit;
    c[ImGuiCol_SliderGrabActive] = active;
    // Buttons rest in a darker teal, turn to the accent on hover and take a deeper amber than the
    // active tone while pressed.
    c[ImGuiCol_Button] = ImVec4(0.15f, 0.34f, 0.37f, 1.00f);
    c[ImGuiCol_ButtonHovered] = accent;
    c[ImGuiCol_ButtonActive] = ImVec4(0.70f, 0.46f, 0.14f, 1.00f);
    c[ImGuiCol_Header] = ImVec4(0.15f, 0.34f, 0.37f, 0.80f);
    c[ImGuiCol_HeaderHovered] = accent;
    c[ImGuiCol_HeaderActive] = accentLit;
    c[ImGuiCol_Separator] = line;
    c[ImGuiCol_SeparatorHovered] = accent;
    c[ImGuiCol_SeparatorActive] = active;
    // The resize grip uses the accent colour at alpha 0.25 at rest and 0.67 on hover, so it stays
    // faint until the pointer reaches it.
    c[ImGuiCol_ResizeGrip] = ImVec4(0.16f, 0.47f, 0.50f, 0.25f);
    c[ImGuiCol_ResizeGripHovered] = ImVec4(0.16f, 0.47f, 0.50f, 0.67f);
    c[ImGuiCol_ResizeGripActive] = active;
    c[ImGuiCol_Tab] = frame;
    c[ImGuiCol_TabHovered] = accent;
    c[ImGuiCol_TabActive] = ImVec4(0.13f, 0.38f, 0.41f, 1.00f);
    c[ImGuiCol_TabUnfocused] = panelDeep;
    c[ImGuiCol_TabUnfocusedActive] = frame;
    c[ImGuiCol_PlotLines] = accentLit;
    c[ImGuiCol_PlotLinesHovered] = active;
    c[ImGuiCol_PlotHistogram] = accentLit;
    c[ImGuiCol_PlotHistogramHovered] = active;
    c[ImGuiCol_TableHeaderBg] = ImVec4(0.13f, 0.15f, 0.17f, 1.00f);
    c[ImGuiCol_TableBorderStrong] = line;
    c[ImGuiCol_TableBorderLight] = ImVec4(0.20f, 0.22f, 0.25f, 1.00f);
    c[ImGuiCol_TableRowBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    // Alternate table rows get white at 4% alpha, a faint stripe over the panel; plain rows stay
    // transparent.
    c[ImGuiCol_TableRowBgAlt] = ImVec4(1.0f, 1.0f, 1.0f, 0.04f);
    c[ImGuiCol_TextSelectedBg] = ImVec4(0.16f, 0.47f, 0.50f, 0.45f);
    c[ImGuiCol_DragDropTarget] = active;
    c[ImGuiCol_NavHighlight] = accentLit;
    c[ImGuiCol_NavWindowingHighlight] = ImVec4(1.0f, 1.0f, 1.0f, 0.70f);
    c[ImGuiCol_NavWindowingDimBg] = ImVec4(0.80f, 0.80f, 0.80f, 0.20f);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.55f);
}

}  // namespace ofxImGuiSurfing

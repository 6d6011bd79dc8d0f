#pragma once
// Colour themes for the GUI; call one after the manager's setup.

namespace ofxImGuiSurfing {

// Dark theme: graphite panels, a cool teal accent for what can be used and a
// warm amber for what is active, rounded frames.
void ImGui_ThemeSequentity();

}  // namespace ofxImGuiSurfing

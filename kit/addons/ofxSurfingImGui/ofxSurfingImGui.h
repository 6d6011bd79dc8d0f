#pragma once
// The GUI kit in one include: manager, widgets and themes.
#include "ofxSurfing_ImGui_Manager.h"
#include "ofxSurfing_ImGui_Themes.h"
#include "ofxSurfing_ImGui_Widgets.h"

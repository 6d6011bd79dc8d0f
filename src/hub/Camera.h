#pragma once
// A named camera: its focus, iris and zoom sources by position in the source list, and its
// latest sample. Copies share the parameters; assignment copies their values, which is how
// the camera list closes the gap of a removed camera.
#include <string>

#include "Sample.h"
#include "ofParameter.h"

struct Camera {
    Camera();

    ofParameter<std::string> name;
    ofParameter<int> focusSource;
    ofParameter<int> irisSource;
    ofParameter<int> zoomSource;
    Sample sample;
};

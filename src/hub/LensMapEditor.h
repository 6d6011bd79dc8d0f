#pragma once
// The lens-map editor's settings and point list, and its three actions.
#include <string>

#include "ofParameter.h"

class EncoderManager;

class LensMapEditor {
public:
    explicit LensMapEditor(EncoderManager& manager);

    void addValue();
    void deleteValue();
    void saveMap();

    ofParameter<int> encoderToMap;
    ofParameter<int> unit;
    ofParameter<int> mapType;
    ofParameter<std::string> lensUnitValue;
    ofParameter<std::string> mapName;

private:
    EncoderManager& manager;
};

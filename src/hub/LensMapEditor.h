#pragma once
// The lens-map editor's settings and point list, and its three actions.
#include <string>
#include <utility>
#include <vector>

#include "ofParameter.h"

class EncoderManager;

// A number in the default stream form with 6 significant digits ("5.1", "1.23457e+06").
std::string doubleToString(double value);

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
    // The row "Delete Value" removes; set by a right click in the "Lens Map" window.
    int selectedPoint = 0;
    // (raw, lens) in the order of entry.
    std::vector<std::pair<double, double>> mapPoints;

private:
    EncoderManager& manager;
};

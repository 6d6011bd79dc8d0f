#pragma once
// The lens-map editor's settings and point list, and its three actions.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ofParameter.h"

class EncoderManager;

// A number as a default stream writes it: 6 significant digits, no trailing zeros, the
// exponent form for very large or small values ("1.23457e+06", "5e-05"); the same in every
// locale.
std::string doubleToString(double value);

class LensMapEditor {
public:
    explicit LensMapEditor(EncoderManager& manager);

    // Pairs the typed lens value with the chosen source's raw value, at the end of the list.
    // A text that is not one finite number, a value past the largest 32-bit float (what the
    // map file holds), or, while the type is Focus, a text that is not a focus mark
    // ([+]feet[.inches] in digits, each part an int) or is below 0, adds nothing, stays in the
    // field and gets one console line saying why.
    void addValue();
    // Removes the point at selectedPoint; a position outside the list removes nothing.
    void deleteValue();
    // Writes "lensmaps/<mapName>.csv" and reloads the hub's lens maps, every source keeping
    // the map it had chosen. Only a written file clears the points and the name: a refused
    // name (empty, blank or not a plain file name), a Focus map holding a point whose text is
    // no focus mark (points added under another type count too), a map the store could not
    // use (fewer than two points, raw values that are one as written or too close, a value
    // that is not finite), or a failed write keeps them, and leaves any file of that name.
    void saveMap();

    ofParameter<int> encoderToMap;
    ofParameter<int> unit;     // 0 Imperial (feet.inches), 1 Metric (metres.centimetres)
    ofParameter<int> mapType;  // 0 Focus, 1 Iris, 2 Zoom
    ofParameter<std::string> lensUnitValue;
    ofParameter<std::string> mapName;
    int32_t selectedPoint = 0;
    // (raw, lens) in the order of entry, never sorted; lens is the typed value as a number.
    std::vector<std::pair<double, double>> mapPoints;
    // The lens value of each point as it was typed, at the same positions as mapPoints. A
    // focus mark is converted from this text, since the number has lost any trailing zero
    // ("5.10", 5 ft 10 in, is 5.1 as a number).
    std::vector<std::string> typedLensValues;

private:
    EncoderManager& manager;
};

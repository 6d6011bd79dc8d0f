#include "LensMapEditor.h"

#include "EncoderManager.h"
#include "ofUtils.h"

std::string doubleToString(double value) { return ofToString(value); }

LensMapEditor::LensMapEditor(EncoderManager& manager) : manager(manager) {
    lensUnitValue.set("Lens Value");
    mapName.set("Lens Map Name");
}

void LensMapEditor::addValue() {}

void LensMapEditor::deleteValue() {}

void LensMapEditor::saveMap() {}

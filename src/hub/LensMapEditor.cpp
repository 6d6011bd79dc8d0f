#include "LensMapEditor.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <system_error>

#include "EncoderManager.h"
#include "ofFileUtils.h"
#include "ofUtils.h"
#include "ofxCsv.h"

namespace {
// The map name becomes a file name directly inside the lens-map folder: nothing that could
// reach another folder or drive, and no control character (a NUL would cut the path short).
bool isPlainFileName(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return name.find("..") == std::string::npos;
}

// The typed lens value as a number, or the reason it is none. All of the text, blanks around
// it aside, must be one finite number: "5.10.3", "abc" or "1e400" would otherwise become a
// calibration point. A leading "+" is taken, as a sign the operator may well type.
// std::from_chars reads the same in every locale.
bool readLensValue(const std::string& typed, double& value, std::string& why) {
    const std::string text = ofTrim(typed);
    if (text.empty()) {
        why = "no number typed";
        return false;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+' && last - first > 1 && first[1] != '-') ++first;
    const std::from_chars_result read = std::from_chars(first, last, value);
    if (read.ec == std::errc::invalid_argument || read.ptr != last) {
        why = "\"" + typed + "\" is not one number";
        return false;
    }
    if (read.ec == std::errc::result_out_of_range) {
        why = "\"" + typed + "\" is out of range";
        return false;
    }
    if (!std::isfinite(value)) {
        why = "\"" + typed + "\" is not a finite number";
        return false;
    }
    return true;
}

// [sign]digits[.digits], at least one digit: the forms a focus mark is typed in.
bool isPlainDecimal(const std::string& text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    return digits > 0 && i == text.size();
}

// The text a focus mark is split from. The typed text when it is a plain decimal that still
// reads as the stored number ("5.10" keeps its inches); otherwise the stored number as text.
std::string focusText(double lens, const std::string* typed) {
    if (typed != nullptr) {
        std::string text = ofTrim(*typed);
        if (isPlainDecimal(text) && ofToDouble(text) == lens) return text;
    }
    return doubleToString(lens);
}

// feet.inches or metres.centimetres to centimetres. The sum is formed in 64 bits: a typed
// text may hold more digits than an int can multiply.
float focusCentimetres(const std::string& text, int unit) {
    std::vector<std::string> parts = ofSplitString(text, ".");
    int64_t a = ofToInt(parts[0]);
    int64_t b = parts.size() > 1 ? ofToInt(parts[1]) : 0;
    if (unit == 0) return static_cast<float>(static_cast<double>(a * 12 + b) * 2.54);
    if (unit == 1) return static_cast<float>(a * 100 + b);
    return 0.0f;
}
}  // namespace

std::string doubleToString(double value) { return ofToString(value); }

LensMapEditor::LensMapEditor(EncoderManager& manager) : manager(manager) { mapName.set("Lens Map Name"); }

void LensMapEditor::addValue() {
    const std::string typed = lensUnitValue.get();
    double lens = 0;
    std::string why;
    // A refused text stays in its field, to be corrected.
    if (!readLensValue(typed, lens, why)) {
        std::cout << "Value not added: " << why << std::endl;
        return;
    }
    if (mapType.get() == 0 && lens < 0) {
        std::cout << "Value not added: a focus mark is a distance, \"" << typed << "\" is below 0" << std::endl;
        return;
    }
    double raw = 0;
    // The GUI may hold an index the list does not (yet) have: it reads as "None".
    const std::vector<EncoderObject*> sources = manager.sourcesSnapshot();
    const int index = encoderToMap.get();
    if (index >= 0 && static_cast<size_t>(index) < sources.size()) raw = sources[index]->value.get();
    mapPoints.emplace_back(raw, lens);
    typedLensValues.push_back(typed);
    lensUnitValue.set("");
}

void LensMapEditor::deleteValue() {
    if (selectedPoint < 0 || static_cast<size_t>(selectedPoint) >= mapPoints.size()) return;
    const size_t at = static_cast<size_t>(selectedPoint);
    mapPoints.erase(mapPoints.begin() + at);
    if (at < typedLensValues.size()) typedLensValues.erase(typedLensValues.begin() + at);
}

void LensMapEditor::saveMap() {
    if (mapPoints.empty()) return;
    const std::string name = mapName.get();
    // Nothing but blanks would save a file that hides or looks nameless in every list.
    if (name.find_first_not_of(' ') == std::string::npos) {
        std::cout << "Lens map not saved: the map name is empty" << std::endl;
        return;
    }
    if (!isPlainFileName(name)) {
        std::cout << "Lens map not saved: the map name must be a plain file name, without \"/\", \"\\\", "
                     "\"..\", \":\" or control characters"
                  << std::endl;
        return;
    }

    const int type = mapType.get();
    const int focusUnit = unit.get();
    ofxCsvRow raws, lenses;
    // The first cell of each line is not read as a point: it is always (0, 0), so that a
    // first point at raw 0 is a point too.
    raws.addFloat(0.0f);
    lenses.addFloat(0.0f);
    for (size_t i = 0; i < mapPoints.size(); ++i) {
        const double lens = mapPoints[i].second;
        raws.addFloat(static_cast<float>(mapPoints[i].first));
        if (type == 0) {
            const std::string* typed = i < typedLensValues.size() ? &typedLensValues[i] : nullptr;
            lenses.addFloat(focusCentimetres(focusText(lens, typed), focusUnit));
        } else {
            lenses.addFloat(static_cast<float>(lens));
        }
    }
    ofxCsv csv;
    csv.addRow(raws);
    csv.addRow(lenses);

    const std::string path = "lensmaps/" + name + ".csv";
    // A calibration is never dropped unwritten: on failure the points and the name stay, so
    // the operator can fix the cause and save again. The CSV kit has logged why.
    if (!csv.save(path)) {
        std::cout << "Lens map not saved: couldn't write " << ofToDataPath(path) << std::endl;
        return;
    }
    mapPoints.clear();
    typedLensValues.clear();
    mapName.set("");
    manager.reloadLensMaps();
}

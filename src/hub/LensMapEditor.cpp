#include "LensMapEditor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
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

// A map file holds 32-bit floats: a larger value would be written as "inf" and make the
// whole map unusable.
constexpr double kLargestLensValue = std::numeric_limits<float>::max();

// A focus mark as typed, read once: its two parts (feet and inches, or metres and
// centimetres), or why the text is none.
struct FocusMark {
    int whole = 0;
    int part = 0;
    std::string why;  // empty when the text is a mark
};

// [+]digits[.digits], blanks around it aside, each part fitting an int. A mark is split at the
// point into its two parts, so any other form ("1e6", "1e-5", ".5") or a part past an int would
// be misread without a word.
FocusMark readFocusMark(const std::string& typed, int unit) {
    FocusMark mark;
    const std::string text = ofTrim(typed);
    if (!text.empty() && text[0] == '-' && ofToDouble(text) < 0) {
        mark.why = "a focus mark is a distance, \"" + typed + "\" is below 0";
        return mark;
    }
    const bool metric = unit == 1;
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    auto digitsEnd = [last](const char* p) {
        while (p != last && std::isdigit(static_cast<unsigned char>(*p))) ++p;
        return p;
    };
    // The whole part up to the point, then, after a point, the other: both at least one digit.
    const char* point = digitsEnd(first);
    bool plain = point != first;
    if (plain && point != last) plain = *point == '.' && point + 1 != last && digitsEnd(point + 1) == last;
    if (!plain) {
        mark.why = std::string("a focus mark is ") + (metric ? "metres.centimetres" : "feet.inches") +
                   " in digits, such as " + (metric ? "1.50 or 2" : "5.6 or 12") + ", \"" + typed + "\" is not";
        return mark;
    }
    // Digits only from here: a read stops short of the end only when the part is past an int.
    auto fits = [](const char* from, const char* to, int& value) {
        const std::from_chars_result read = std::from_chars(from, to, value);
        return read.ec == std::errc() && read.ptr == to;
    };
    if (!fits(first, point, mark.whole) || (point != last && !fits(point + 1, last, mark.part)))
        mark.why = std::string("a focus mark's ") + (metric ? "metres and centimetres" : "feet and inches") +
                   " are each at most " + std::to_string(std::numeric_limits<int>::max()) + ", \"" + typed +
                   "\" is beyond";
    return mark;
}

// feet.inches or metres.centimetres to centimetres. The sum is formed in 64 bits: each part
// may be as large as an int.
float focusCentimetres(const FocusMark& mark, int unit) {
    const int64_t a = mark.whole;
    const int64_t b = mark.part;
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
    if (std::fabs(lens) > kLargestLensValue) {
        std::cout << "Value not added: \"" << typed << "\" is beyond the largest value a lens map holds, "
                  << doubleToString(kLargestLensValue) << std::endl;
        return;
    }
    if (mapType.get() == 0) {
        const FocusMark mark = readFocusMark(typed, unit.get());
        if (!mark.why.empty()) {
            std::cout << "Value not added: " << mark.why << std::endl;
            return;
        }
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
    // The type and unit of this moment decide: points added under another type are checked
    // now. The map stays as it is, so the operator can delete the point or change the type.
    auto lensText = [this](size_t i) {
        return i < typedLensValues.size() ? typedLensValues[i] : doubleToString(mapPoints[i].second);
    };
    std::vector<FocusMark> marks;
    if (type == 0) {
        for (size_t i = 0; i < mapPoints.size(); ++i) {
            marks.push_back(readFocusMark(lensText(i), focusUnit));
            if (!marks.back().why.empty()) {
                std::cout << "Lens map not saved: row " << i + 1 << " of the table: " << marks.back().why << std::endl;
                return;
            }
        }
    }
    ofxCsvRow raws, lenses;
    // The first cell of each line is not read as a point: it is always (0, 0), so that a
    // first point at raw 0 is a point too.
    raws.addFloat(0.0f);
    lenses.addFloat(0.0f);
    for (size_t i = 0; i < mapPoints.size(); ++i) {
        raws.addFloat(static_cast<float>(mapPoints[i].first));
        // A focus mark from its text: as a number, "5.10" (5 ft 10 in) has lost its trailing zero.
        lenses.addFloat(type == 0 ? focusCentimetres(marks[i], focusUnit) : static_cast<float>(mapPoints[i].second));
    }
    ofxCsv csv;
    csv.addRow(raws);
    csv.addRow(lenses);

    // The cells as they are about to be written, read and built as the reload will: a map
    // the store cannot use would replace a good file and send raw counts in its place.
    alglib::spline1dinterpolant spline;
    const LensMapStore::Verdict verdict = LensMapStore::build(csv, spline);
    if (!verdict.usable()) {
        std::cout << "Lens map not saved: " << verdict.why("row", 1, " of the table");
        if (verdict.fault == LensMapStore::Verdict::Fault::SharedRaw) {
            // Raw values that differ may still be written as one cell.
            auto differ = [this](const LensMapStore::Verdict::SharedRaw& group) {
                for (size_t point : group.points)
                    if (mapPoints[point].first != mapPoints[group.points.front()].first) return true;
                return false;
            };
            if (std::any_of(verdict.shared.begin(), verdict.shared.end(), differ))
                std::cout << " (a map file holds 6 significant digits)";
            std::cout << "; delete the repeated rows and save again";
        }
        std::cout << std::endl;
        return;
    }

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

/*
 * Keeps a row's cells as text. Numbers are turned into text by the kit's ofToString when added,
 * and parsed back by ofToFloat or ofToInt when read. Every getter goes through getString's bounds
 * check, so a column past the end never indexes the vector.
 */
#include "ofxCsvRow.h"

#include "ofUtils.h"

#include <utility>

ofxCsvRow::ofxCsvRow(std::vector<std::string> cells) : cells_(std::move(cells)) {}

std::size_t ofxCsvRow::size() const { return cells_.size(); }

bool ofxCsvRow::empty() const { return cells_.empty(); }

void ofxCsvRow::clear() { cells_.clear(); }

// Only grows: a row already longer than count keeps all its cells, and the added cells are empty
// strings.
void ofxCsvRow::expand(std::size_t count) {
    if (cells_.size() < count) {
        cells_.resize(count);
    }
}

void ofxCsvRow::addString(const std::string& value) { cells_.push_back(value); }

void ofxCsvRow::addFloat(float value) { cells_.push_back(ofToString(value)); }

void ofxCsvRow::addInt(int value) { cells_.push_back(ofToString(value)); }

std::string ofxCsvRow::getString(std::size_t col) const {
    return col < cells_.size() ? cells_[col] : std::string();
}

float ofxCsvRow::getFloat(std::size_t col) const { return ofToFloat(getString(col)); }

int ofxCsvRow::getInt(std::size_t col) const { return ofToInt(getString(col)); }

const std::vector<std::string>& ofxCsvRow::getData() const { return cells_; }

std::string ofxCsvRow::toString(const std::string& separator) const {
    return ofJoinString(cells_, separator);
}

#pragma once
// One row of a CSV table: a list of text cells, read back as text or numbers.
#include <cstddef>
#include <string>
#include <vector>

class ofxCsvRow {
public:
    ofxCsvRow() = default;
    explicit ofxCsvRow(std::vector<std::string> cells);

    std::size_t size() const;
    bool empty() const;
    void clear();
    // Appends empty cells until the row holds at least count cells.
    void expand(std::size_t count);

    void addString(const std::string& value);
    // Written with 6 significant digits, as the kit writes floats.
    void addFloat(float value);
    void addInt(int value);

    // A cell outside the row reads as the empty text (and so as 0).
    std::string getString(std::size_t col) const;
    float getFloat(std::size_t col) const;
    int getInt(std::size_t col) const;

    const std::vector<std::string>& getData() const;
    // The cells joined by the separator, unquoted.
    std::string toString(const std::string& separator = ",") const;

private:
    std::vector<std::string> cells_;
};

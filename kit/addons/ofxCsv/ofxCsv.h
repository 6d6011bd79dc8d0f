#pragma once
// A table of text cells read from and written to CSV files in the data folder.
#include "ofxCsvRow.h"

#include <cstddef>
#include <string>
#include <vector>

class ofxCsv {
public:
    // Reads the file (a path in the data folder): empty lines and lines that begin with the
    // comment prefix are skipped, quoted cells may hold separators, line ends and doubled
    // quotes, and every row is padded with empty cells to the longest row's length.
    // LF and CRLF line ends read alike. False, with the reason logged and the table
    // empty, when the file is missing, is a folder or cannot be read.
    bool load(const std::string& path, const std::string& separator = ",",
              const std::string& commentPrefix = "#");

    // Writes one line per row, cells joined by the separator without quotes, each line
    // ended by a line feed; a missing parent folder is created. False, with the reason
    // logged, when the file cannot be written.
    bool save(const std::string& path) const;

    void addRow(const ofxCsvRow& row);
    void clear();

    std::size_t getNumRows() const;
    // Cells of that row; 0 for a row outside the table.
    std::size_t getNumCols(std::size_t row = 0) const;
    // A row outside the table reads as an empty row.
    const ofxCsvRow& getRow(std::size_t row) const;
    const ofxCsvRow& operator[](std::size_t row) const;

    const std::string& getSeparator() const;
    const std::string& getCommentPrefix() const;

private:
    void parse(const std::string& text);

    std::vector<ofxCsvRow> rows_;
    std::string separator_ = ",";
    std::string commentPrefix_ = "#";
};

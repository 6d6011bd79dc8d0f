/*
 * Reads a separated-values file into rows of text cells and writes them back. load stores the
 * separator and comment prefix that parse and save use later, reads the whole file as bytes and
 * hands it to parse. parse splits the text into lines, skips empty and comment lines, honours
 * double-quoted cells and passes every row the widest row's cell count through expand. save joins
 * each row with the stored separator and ends it with a newline. The accessors return an empty row
 * or zero for an index past the end instead of failing.
 */
#include "ofxCsv.h"

#include "ofFileUtils.h"
#include "ofLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* kModule = "ofxCsv";

// Length of the line end at pos: CRLF, LF or a lone CR; 0 when there is none.
std::size_t lineEndLength(const std::string& text, std::size_t pos) {
    if (pos >= text.size()) {
        return 0;
    }
    if (text[pos] == '\n') {
        return 1;
    }
    if (text[pos] == '\r') {
        // Example: at "\r\n" this returns 2, so CRLF counts as one line end and not as a CR
        // followed by an empty line.
        return (pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    }
    return 0;
}

bool startsWithAt(const std::string& text, std::size_t pos, const std::string& prefix) {
    // An empty prefix never matches, so an empty comment prefix turns comments off and an empty
    // separator never splits; compare clips at the end of the text, so a prefix that runs past it
    // does not match.
    return !prefix.empty() && text.compare(pos, prefix.size(), prefix) == 0;
}

}  // namespace

bool ofxCsv::load(const std::string& path, const std::string& separator,
                  const std::string& commentPrefix) {
    // Old rows are dropped and the separator and prefix replaced even when the load then fails.
    rows_.clear();
    separator_ = separator;
    commentPrefix_ = commentPrefix;

    const std::string fullPath = ofToDataPath(path);
    std::error_code ec;
    // With ec, a failed status does not throw; the unknown status then reads as missing.
    const fs::file_status status = fs::status(fullPath, ec);
    if (!fs::exists(status)) {
        ofLogError(kModule) << "load(): \"" << fullPath << "\" does not exist";
        return false;
    }
    if (fs::is_directory(status)) {
        ofLogError(kModule) << "load(): \"" << fullPath << "\" is a folder, not a file";
        return false;
    }
    // Binary mode keeps CR bytes, so parse sees the line ends exactly as written.
    std::ifstream in(fullPath, std::ios::binary);
    if (!in) {
        ofLogError(kModule) << "load(): couldn't open \"" << fullPath << "\": " << std::strerror(errno);
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() marks a real read error; simply reaching the end of the file does not set it.
    if (in.bad()) {
        ofLogError(kModule) << "load(): couldn't read \"" << fullPath << "\"";
        return false;
    }
    parse(text);
    return true;
}

// parse appends to rows_; load clears them beforehand.
void ofxCsv::parse(const std::string& text) {
    std::size_t pos = 0;
    // Editors on Windows put a byte-order mark first; it is not part of the first cell.
    static const std::string kUtf8Bom = "\xEF\xBB\xBF";
    if (text.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
        pos = kUtf8Bom.size();
    }
    const std::size_t n = text.size();
    std::size_t longest = 0;

    while (pos < n) {
        if (std::size_t end = lineEndLength(text, pos)) {
            pos += end;  // empty line
            continue;
        }
        // A comment is recognised only at the start of a line; the rest of that line and its line
        // end are skipped.
        if (startsWithAt(text, pos, commentPrefix_)) {
            while (pos < n && lineEndLength(text, pos) == 0) {
                ++pos;
            }
            pos += lineEndLength(text, pos);
            continue;
        }

        std::vector<std::string> cells;
        std::string cell;
        bool cellStart = true;
        bool inQuotes = false;
        // Scans one record. Inside quotes, separators and line ends are cell text, so a quoted
        // cell may span lines, and an unclosed quote runs to the end of the text.
        while (pos < n) {
            const char c = text[pos];
            if (inQuotes) {
                if (c == '"') {
                    // A doubled quote inside quotes is one literal quote: "a""b" gives a"b.
                    if (pos + 1 < n && text[pos + 1] == '"') {
                        cell += '"';
                        pos += 2;
                    } else {
                        inQuotes = false;
                        ++pos;
                    }
                } else {
                    cell += c;
                    ++pos;
                }
                continue;
            }
            // A quote opens a quoted cell only as the first character of that cell.
            if (cellStart && c == '"') {
                inQuotes = true;
                cellStart = false;
                ++pos;
                continue;
            }
            // The separator is matched as a whole string, so separators of several characters
            // work.
            if (startsWithAt(text, pos, separator_)) {
                cells.push_back(cell);
                cell.clear();
                cellStart = true;
                pos += separator_.size();
                continue;
            }
            if (std::size_t end = lineEndLength(text, pos)) {
                pos += end;
                break;
            }
            // Text after a closing quote, or a quote inside an unquoted cell, is kept as it is.
            cell += c;
            cellStart = false;
            ++pos;
        }
        // The last cell is always pushed, so "a,b," gives three cells, the last one empty.
        cells.push_back(cell);
        longest = std::max(longest, cells.size());
        rows_.emplace_back(std::move(cells));
    }

    // Example: rows of 2, 3 and 1 cells are each passed 3.
    for (ofxCsvRow& row : rows_) {
        row.expand(longest);
    }
}

bool ofxCsv::save(const std::string& path) const {
    const std::string fullPath = ofToDataPath(path);
    const fs::path target(fullPath);
    std::error_code ec;
    // Missing parent folders are created before anything is written.
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            ofLogError(kModule) << "save(): couldn't create the folder of \"" << fullPath
                                << "\": " << ec.message();
            return false;
        }
    }
    // A folder at the target path is refused.
    if (fs::is_directory(target, ec)) {
        ofLogError(kModule) << "save(): \"" << fullPath << "\" is a folder, not a file";
        return false;
    }
    std::string text;
    // Every row ends in LF, whatever line ends the loaded file used.
    for (const ofxCsvRow& row : rows_) {
        text += row.toString(separator_);
        text += '\n';
    }
    // A lens map is a calibration: never leave it half written.
    std::string reason;
    if (!ofReplaceFileContent(fullPath, text, reason)) {
        ofLogError(kModule) << "save(): couldn't write \"" << fullPath << "\": " << reason;
        return false;
    }
    return true;
}

void ofxCsv::addRow(const ofxCsvRow& row) { rows_.push_back(row); }

void ofxCsv::clear() { rows_.clear(); }

std::size_t ofxCsv::getNumRows() const { return rows_.size(); }

std::size_t ofxCsv::getNumCols(std::size_t row) const {
    // An index past the end gives 0 columns instead of failing.
    return row < rows_.size() ? rows_[row].size() : 0;
}

const ofxCsvRow& ofxCsv::getRow(std::size_t row) const {
    // An index out of range gets a shared static empty row, so the returned reference stays valid.
    static const ofxCsvRow kEmpty;
    return row < rows_.size() ? rows_[row] : kEmpty;
}

const ofxCsvRow& ofxCsv::operator[](std::size_t row) const { return getRow(row); }

const std::string& ofxCsv::getSeparator() const { return separator_; }

const std::string& ofxCsv::getCommentPrefix() const { return commentPrefix_; }

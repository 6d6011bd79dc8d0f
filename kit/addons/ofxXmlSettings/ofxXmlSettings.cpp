#include "ofxXmlSettings.h"

#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofUtils.h"

#include <pthread.h>
#include <utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

const char* kModule = "ofxXmlSettings";
// NUL bytes after the text, more than the longest UTF-8 sequence.
constexpr std::size_t kPadding = 8;

// The names of a path; none when it is empty or holds an empty name, which no element bears.
std::vector<std::string> pathNames(const std::string& tag) {
    if (tag.empty()) {
        return {};
    }
    std::vector<std::string> names = ofSplitString(tag, ":");
    for (const std::string& name : names) {
        if (name.empty()) {
            return {};
        }
    }
    return names;
}

// The text as the element's only content. TinyXML reads the file as UTF-8 and takes a stray
// lead byte with the bytes after it, the "<" of the end tag among them: one such text would
// make the whole file unreadable. Bytes that are not UTF-8 are kept as U+FFFD instead.
void putText(TiXmlElement* element, const std::string& text) {
    element->Clear();
    if (!text.empty()) {
        element->LinkEndChild(new TiXmlText(utf8::is_valid(text) ? text : utf8::replace_invalid(text)));
    }
}

// A document nested deeper than this is refused: TinyXML copies, prints and frees a document
// by recursion, on whatever stack the caller has. Settings nest a few levels.
constexpr int kMaxDepth = 256;
// TinyXML's reader recurses once per open element and walks up to the document from every
// element it reads, so a deep text costs stack and time by the square of its depth (8192
// levels: half a second). A text in the plain form below is measured before it is read; any
// other text may hold at most this many "<", each of which could open a level.
constexpr std::size_t kMaxOtherMarkup = 8192;
// The reader runs on a stack made for the levels it may reach (a level uses some 300 bytes).
constexpr std::size_t kStackPerLevel = 1024;
constexpr std::size_t kStackBase = 1 << 20;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// The nesting depth of a text made only of UTF-8 text and of tags without attributes
// ("<name>", "</name>", "<name />"): the form this class writes, in which TinyXML reads
// exactly these tags and no others. -1 for a text in any other form.
int plainDepth(const std::string& text) {
    if (!utf8::is_valid(text.begin(), text.end())) {
        return -1;
    }
    int depth = 0;
    int deepest = 0;
    std::size_t at = text.find('<');
    while (at != std::string::npos) {
        const std::size_t end = text.find('>', at);
        if (end == std::string::npos) {
            return -1;
        }
        const bool closing = at + 1 < end && text[at + 1] == '/';
        std::size_t i = at + 1 + (closing ? 1 : 0);
        std::size_t nameEnd = end;
        const bool empty = !closing && nameEnd > i && text[nameEnd - 1] == '/';
        if (empty) {
            --nameEnd;
        }
        if (i >= nameEnd || !isNameStart(text[i])) {
            return -1;
        }
        while (i < nameEnd && isNameChar(text[i])) ++i;
        while (i < nameEnd && isXmlSpace(text[i])) ++i;
        if (i != nameEnd) {
            return -1;
        }
        if (closing) {
            // At the top an end tag opens nothing and closes nothing.
            depth = depth > 0 ? depth - 1 : 0;
        } else if (!empty) {
            deepest = std::max(deepest, ++depth);
        }
        at = text.find('<', end);
    }
    return deepest;
}

// True when some node lies deeper than `limit` levels below the document. Iterative, so a deep
// tree cannot exhaust the stack here.
bool deeperThan(const TiXmlNode& document, int limit) {
    const TiXmlNode* node = document.FirstChild();
    int depth = 1;
    while (node != nullptr) {
        if (depth > limit) {
            return true;
        }
        if (node->FirstChild() != nullptr) {
            node = node->FirstChild();
            ++depth;
            continue;
        }
        while (node != &document && node->NextSibling() == nullptr) {
            node = node->Parent();
            --depth;
        }
        node = node == &document ? nullptr : node->NextSibling();
    }
    return false;
}

struct ParseJob {
    TiXmlDocument* doc;
    const char* text;
    bool tooDeep = false;
};

void* parseJob(void* arg) {
    ParseJob& job = *static_cast<ParseJob*>(arg);
    job.doc->Parse(job.text, nullptr, TIXML_ENCODING_UTF8);
    // A text node may sit inside the deepest element.
    job.tooDeep = !job.doc->Error() && deeperThan(*job.doc, kMaxDepth + 1);
    if (job.doc->Error() || job.tooDeep) {
        // Freed here, on the large stack: a failed read may leave a deep half-read tree.
        job.doc->Clear();
    }
    return nullptr;
}

// Reads text into doc, which must be empty. False with the reason when the text does not
// parse or is nested too deeply; doc then stays empty.
bool parseBounded(TiXmlDocument& doc, std::string text, std::string& reason) {
    const std::string tooDeep = "its elements nest deeper than " + std::to_string(kMaxDepth) + " levels";
    const int depth = plainDepth(text);
    if (depth > kMaxDepth) {
        reason = tooDeep;
        return false;
    }
    std::size_t levels = static_cast<std::size_t>(depth);
    if (depth < 0) {
        levels = static_cast<std::size_t>(std::count(text.begin(), text.end(), '<'));
        if (levels > kMaxOtherMarkup) {
            reason = "it holds more than " + std::to_string(kMaxOtherMarkup) +
                     " tags and not only plain elements and UTF-8 text";
            return false;
        }
    }
    // TinyXML steps over a UTF-8 sequence by the length its lead byte announces without looking
    // for the end of the text: a lead byte at the end would make it read past the buffer.
    text.append(kPadding, '\0');

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBase + levels * kStackPerLevel);
    ParseJob job{&doc, text.c_str()};
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &parseJob, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        reason = std::string("no thread to read it on: ") + std::strerror(rc);
        return false;
    }
    pthread_join(thread, nullptr);
    if (job.tooDeep) {
        reason = tooDeep;
        return false;
    }
    if (doc.Error()) {
        reason = std::string(doc.ErrorDesc()) + " (line " + std::to_string(doc.ErrorRow()) + ")";
        return false;
    }
    return true;
}

// The file's bytes with line ends made "\n", as TinyXML's own file reader does.
bool readFileText(const std::string& path, std::string& text, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        reason = "read error";
        return false;
    }
    text.clear();
    text.reserve(raw.size() + kPadding);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            text += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') {
                ++i;
            }
        } else {
            text += raw[i];
        }
    }
    return true;
}


// TinyXML's reader skips U+FEFF, U+FFFE and U+FFFF (in UTF-8) wherever it skips white
// space, so a text that begins with one would lose it on the next load. In the texts (not in
// names or comments, where a reference means nothing) they are written as character
// references, which the reader turns back into the same character.
class TextPrinter : public TiXmlPrinter {
public:
    bool Visit(const TiXmlText& text) override {
        const std::size_t start = Size();
        const bool result = TiXmlPrinter::Visit(text);
        if (!text.CDATA()) {
            textRanges_.emplace_back(start, Size());
        }
        return result;
    }

    // The printed document with those characters of its texts as references.
    std::string result() {
        static const std::pair<const char*, const char*> kSkipped[] = {
            {"\xEF\xBB\xBF", "&#xFEFF;"}, {"\xEF\xBF\xBE", "&#xFFFE;"}, {"\xEF\xBF\xBF", "&#xFFFF;"}};
        const std::string printed = Str();
        std::string out;
        out.reserve(printed.size());
        std::size_t done = 0;
        for (const auto& range : textRanges_) {
            out.append(printed, done, range.first - done);
            for (std::size_t i = range.first; i < range.second; ++i) {
                const char* reference = nullptr;
                for (const auto& skipped : kSkipped) {
                    if (i + 3 <= range.second && printed.compare(i, 3, skipped.first) == 0) {
                        reference = skipped.second;
                    }
                }
                if (reference != nullptr) {
                    out += reference;
                    i += 2;
                } else {
                    out += printed[i];
                }
            }
            done = range.second;
        }
        out.append(printed, done, std::string::npos);
        return out;
    }

private:
    std::vector<std::pair<std::size_t, std::size_t>> textRanges_;
};

}  // namespace

ofxXmlSettings::ofxXmlSettings() : levels_{&doc_} {}

TiXmlNode* ofxXmlSettings::current() const { return levels_.back(); }

bool ofxXmlSettings::loadFile(const std::string& xmlFile) {
    const std::string path = ofToDataPath(xmlFile);
    levels_.assign(1, &doc_);
    doc_.Clear();
    index_.clear();
    doc_.ClearError();

    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        ofLogVerbose(kModule) << "loadFile(): \"" << path << "\" does not exist";
        return false;
    }
    if (fs::is_directory(status)) {
        ofLogWarning(kModule) << "loadFile(): \"" << path << "\" is a folder, not a file";
        return false;
    }
    std::string text;
    std::string reason;
    if (!readFileText(path, text, reason)) {
        ofLogWarning(kModule) << "loadFile(): couldn't read \"" << path << "\": " << reason;
        return false;
    }
    // The file carries no declaration; its texts are UTF-8.
    if (!parseBounded(doc_, std::move(text), reason)) {
        ofLogWarning(kModule) << "loadFile(): couldn't load \"" << path << "\": " << reason;
        return false;
    }
    return true;
}

bool ofxXmlSettings::saveFile(const std::string& xmlFile) {
    const std::string path = ofToDataPath(xmlFile);
    TextPrinter printer;
    doc_.Accept(&printer);
    std::string reason;
    if (!ofReplaceFileContent(path, printer.result(), reason)) {
        ofLogError(kModule) << "saveFile(): couldn't save \"" << path << "\": " << reason;
        return false;
    }
    return true;
}

void ofxXmlSettings::clear() {
    current()->Clear();
    index_.clear();
    if (levels_.size() == 1) {
        doc_.ClearError();
    }
}

bool ofxXmlSettings::pushTag(const std::string& tag, int which) {
    TiXmlElement* element = findElement(tag, which);
    if (element == nullptr) {
        ofLogError(kModule) << "pushTag(): tag \"" << tag << "\" not found";
        return false;
    }
    levels_.push_back(element);
    return true;
}

int ofxXmlSettings::popTag() {
    if (levels_.size() > 1) {
        levels_.pop_back();
    }
    return static_cast<int>(levels_.size()) - 1;
}

int ofxXmlSettings::getNumTags(const std::string& tag) const {
    const std::vector<std::string> names = pathNames(tag);
    if (names.empty()) {
        return 0;
    }
    TiXmlNode* parent = current();
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        parent = parent->FirstChildElement(names[i]);
        if (parent == nullptr) {
            return 0;
        }
    }
    return index_.count(*parent, names.back());
}

bool ofxXmlSettings::tagExists(const std::string& tag, int which) const { return findElement(tag, which) != nullptr; }

TiXmlElement* ofxXmlSettings::findElement(const std::string& tag, int which) const {
    const std::vector<std::string> names = pathNames(tag);
    TiXmlNode* node = current();
    TiXmlElement* element = nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        element = i == 0 ? index_.nth(*node, names[i], which) : node->FirstChildElement(names[i]);
        if (element == nullptr) {
            return nullptr;
        }
        node = element;
    }
    return element;
}

TiXmlElement* ofxXmlSettings::findOrCreateElement(const std::string& tag, int which, int& index) {
    const std::vector<std::string> names = pathNames(tag);
    if (names.empty() || which < 0) {
        index = -1;
        return nullptr;
    }
    TiXmlNode* node = current();
    TiXmlElement* element = nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        element = i == 0 ? index_.nth(*node, names[i], which) : node->FirstChildElement(names[i]);
        if (i == 0) {
            // No first one means none at all; counting would list every entry's fields.
            index = element != nullptr ? which : which == 0 ? 0 : index_.count(*node, names[i]);
        }
        if (element == nullptr) {
            element = linkNewElement(*node, names[i]);
        }
        node = element;
    }
    return element;
}

TiXmlElement* ofxXmlSettings::appendElements(const std::string& tag, int& index) {
    const std::vector<std::string> names = pathNames(tag);
    if (names.empty()) {
        index = -1;
        return nullptr;
    }
    index = index_.count(*current(), names[0]);
    TiXmlNode* node = current();
    for (const std::string& name : names) {
        node = linkNewElement(*node, name);
    }
    return node->ToElement();
}

TiXmlElement* ofxXmlSettings::linkNewElement(TiXmlNode& parent, const std::string& name) {
    TiXmlElement* element = parent.LinkEndChild(new TiXmlElement(name))->ToElement();
    index_.appended(parent, *element);
    return element;
}

void ofxXmlSettings::setText(TiXmlElement* element, const std::string& text) {
    // Its child elements go, and with them whatever the index lists under them.
    if (element->FirstChildElement() != nullptr) {
        index_.clear();
    }
    putText(element, text);
}

bool ofxXmlSettings::readText(const std::string& tag, int which, std::string& text) const {
    const TiXmlElement* element = findElement(tag, which);
    const char* value = element != nullptr ? element->GetText() : nullptr;
    if (value == nullptr) {
        return false;
    }
    text = value;
    return true;
}

int ofxXmlSettings::writeText(const std::string& tag, const std::string& text, int which) {
    int index = -1;
    if (TiXmlElement* element = findOrCreateElement(tag, which, index)) {
        setText(element, text);
    }
    return index;
}

int ofxXmlSettings::appendText(const std::string& tag, const std::string& text) {
    int index = -1;
    if (TiXmlElement* element = appendElements(tag, index)) {
        setText(element, text);
    }
    return index;
}

int ofxXmlSettings::getValue(const std::string& tag, int defaultValue, int which) const {
    std::string text;
    return readText(tag, which, text) ? ofToInt(text) : defaultValue;
}

double ofxXmlSettings::getValue(const std::string& tag, double defaultValue, int which) const {
    std::string text;
    return readText(tag, which, text) ? ofToDouble(text) : defaultValue;
}

std::string ofxXmlSettings::getValue(const std::string& tag, const std::string& defaultValue,
                                     int which) const {
    std::string text;
    return readText(tag, which, text) ? text : defaultValue;
}

int ofxXmlSettings::setValue(const std::string& tag, int value, int which) {
    return writeText(tag, ofToString(value), which);
}

int ofxXmlSettings::setValue(const std::string& tag, double value, int which) {
    return writeText(tag, ofToString(value, 9), which);
}

int ofxXmlSettings::setValue(const std::string& tag, const std::string& value, int which) {
    return writeText(tag, value, which);
}

int ofxXmlSettings::addTag(const std::string& tag) {
    int index = -1;
    appendElements(tag, index);
    return index;
}

int ofxXmlSettings::addValue(const std::string& tag, int value) {
    return appendText(tag, ofToString(value));
}

int ofxXmlSettings::addValue(const std::string& tag, double value) {
    return appendText(tag, ofToString(value, 9));
}

int ofxXmlSettings::addValue(const std::string& tag, const std::string& value) {
    return appendText(tag, value);
}

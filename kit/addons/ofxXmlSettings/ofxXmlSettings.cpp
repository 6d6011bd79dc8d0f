#include "ofxXmlSettings.h"

#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char* kModule = "ofxXmlSettings";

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

TiXmlElement* nthChildElement(TiXmlNode* parent, const std::string& name, int which) {
    if (which < 0) {
        return nullptr;
    }
    TiXmlElement* element = parent->FirstChildElement(name);
    for (int i = 0; element != nullptr && i < which; ++i) {
        element = element->NextSiblingElement(name);
    }
    return element;
}

int countChildElements(const TiXmlNode* parent, const std::string& name) {
    int count = 0;
    for (const TiXmlElement* e = parent->FirstChildElement(name); e != nullptr;
         e = e->NextSiblingElement(name)) {
        ++count;
    }
    return count;
}

void setText(TiXmlElement* element, const std::string& text) {
    element->Clear();
    if (!text.empty()) {
        element->LinkEndChild(new TiXmlText(text));
    }
}


}  // namespace

ofxXmlSettings::ofxXmlSettings() : levels_{&doc_} {}

TiXmlNode* ofxXmlSettings::current() const { return levels_.back(); }

bool ofxXmlSettings::loadFile(const std::string& xmlFile) {
    const std::string path = ofToDataPath(xmlFile);
    levels_.assign(1, &doc_);
    doc_.Clear();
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
    // The file carries no declaration; its texts are UTF-8.
    if (!doc_.LoadFile(path, TIXML_ENCODING_UTF8)) {
        ofLogWarning(kModule) << "loadFile(): couldn't load \"" << path << "\": " << doc_.ErrorDesc()
                              << " (line " << doc_.ErrorRow() << ")";
        // Nothing half-read stays behind.
        doc_.Clear();
        return false;
    }
    return true;
}

bool ofxXmlSettings::saveFile(const std::string& xmlFile) {
    const std::string path = ofToDataPath(xmlFile);
    TiXmlPrinter printer;
    doc_.Accept(&printer);
    std::string reason;
    if (!ofReplaceFileContent(path, printer.Str(), reason)) {
        ofLogError(kModule) << "saveFile(): couldn't save \"" << path << "\": " << reason;
        return false;
    }
    return true;
}

void ofxXmlSettings::clear() {
    current()->Clear();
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
    return countChildElements(parent, names.back());
}

TiXmlElement* ofxXmlSettings::findElement(const std::string& tag, int which) const {
    const std::vector<std::string> names = pathNames(tag);
    TiXmlNode* node = current();
    TiXmlElement* element = nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        element = i == 0 ? nthChildElement(node, names[i], which) : node->FirstChildElement(names[i]);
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
        element = i == 0 ? nthChildElement(node, names[i], which) : node->FirstChildElement(names[i]);
        if (i == 0) {
            index = element != nullptr ? which : countChildElements(node, names[i]);
        }
        if (element == nullptr) {
            element = node->LinkEndChild(new TiXmlElement(names[i]))->ToElement();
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
    index = countChildElements(current(), names[0]);
    TiXmlNode* node = current();
    for (const std::string& name : names) {
        node = node->LinkEndChild(new TiXmlElement(name));
    }
    return node->ToElement();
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

#pragma once
// Settings kept as an XML document in the data folder.
//
// Tags are addressed by paths of names joined with ":" ("settings:outputrate" is the first
// outputrate inside the first settings), relative to the current level, which pushTag and
// popTag move. Texts are read with white space condensed; a missing element or one without
// text reads as the default given. The document may hold several top-level elements.
#include <tinyxml.h>

#include "ofxXmlElementIndex.h"

#include <string>
#include <vector>

class ofxXmlSettings {
public:
    ofxXmlSettings();
    // The level stack points into the document, so the object is not copied.
    ofxXmlSettings(const ofxXmlSettings&) = delete;
    ofxXmlSettings& operator=(const ofxXmlSettings&) = delete;

    // Replaces the document with the file (a path in the data folder) and returns to the top
    // level. False, with an empty document, when the file is missing, empty or does not parse,
    // and when its elements nest deeper than 256 levels. Any bytes are safe to load.
    bool loadFile(const std::string& xmlFile);
    // Writes the document to a temporary file beside the target and renames it over the
    // target, so an interrupted save never leaves a truncated file. False when it could not
    // be written; the old file then stays as it was.
    bool saveFile(const std::string& xmlFile);

    // Removes everything below the current level (the whole document at the top level).
    void clear();

    // Enters the which-th element named by the first name of the path (later names: their
    // first element). False, with an error logged, when there is none.
    bool pushTag(const std::string& tag, int which = 0);
    // Leaves the level entered last; returns the level reached (0 is the top).
    int popTag();

    // Elements named by the last name of the path inside the first elements of the others.
    int getNumTags(const std::string& tag) const;
    // Whether the element is there, with text or without: an empty element reads as absent
    // to getValue, and this tells the two apart.
    bool tagExists(const std::string& tag, int which = 0) const;

    // which picks among same-named elements for the first name of the path.
    int getValue(const std::string& tag, int defaultValue, int which = 0) const;
    double getValue(const std::string& tag, double defaultValue, int which = 0) const;
    std::string getValue(const std::string& tag, const std::string& defaultValue, int which = 0) const;

    // Writes the text of the element, creating the elements of the path that are missing.
    // Doubles are written in fixed notation with 9 decimals, numbers independently of the
    // process locale. A text that is not UTF-8 is kept with U+FFFD for the bytes that are not. Returns the index of the
    // element written among its same-named siblings, -1 for an empty path.
    int setValue(const std::string& tag, int value, int which = 0);
    int setValue(const std::string& tag, double value, int which = 0);
    int setValue(const std::string& tag, const std::string& value, int which = 0);

    // Appends a new element (and new ones for the rest of the path) at the end of the current
    // level; returns its index among its same-named siblings, -1 for an empty path.
    int addTag(const std::string& tag);
    // addTag, then the innermost new element gets the value as its text.
    int addValue(const std::string& tag, int value);
    int addValue(const std::string& tag, double value);
    int addValue(const std::string& tag, const std::string& value);

private:
    TiXmlNode* current() const;
    TiXmlElement* findElement(const std::string& tag, int which) const;
    TiXmlElement* findOrCreateElement(const std::string& tag, int which, int& index);
    TiXmlElement* appendElements(const std::string& tag, int& index);
    TiXmlElement* linkNewElement(TiXmlNode& parent, const std::string& name);
    void setText(TiXmlElement* element, const std::string& text);
    bool readText(const std::string& tag, int which, std::string& text) const;
    int writeText(const std::string& tag, const std::string& text, int which);
    int appendText(const std::string& tag, const std::string& text);

    TiXmlDocument doc_;
    // The document first, then each element entered; they point into doc_.
    std::vector<TiXmlNode*> levels_;
    // Same-named children by position, for the lists read and written entry by entry. Filled
    // by reads too, hence mutable; cleared with everything that deletes elements.
    mutable ofxXmlElementIndex index_;
};

#pragma once
// The child elements of one name under one parent, listed once in document order, so that the
// n-th of them is found without walking the ones before it: reading or writing a list of n
// entries one by one then costs n steps, not n squared.
//
// The owner tells it of every element it appends, and clears it whenever elements may have
// been deleted, since a freed element's address may come back for a new one.
#include <tinyxml.h>

#include <map>
#include <string>
#include <vector>

class ofxXmlElementIndex {
public:
    // The which-th child element of that name; null when there are fewer, or which < 0.
    TiXmlElement* nth(TiXmlNode& parent, const std::string& name, int which);
    int count(TiXmlNode& parent, const std::string& name);

    // The element was just linked as the last child of parent.
    void appended(const TiXmlNode& parent, TiXmlElement& element);
    void clear();

private:
    const std::vector<TiXmlElement*>& children(TiXmlNode& parent, const std::string& name);

    // By parent, then by name: an append looks its list up without building a key.
    std::map<const TiXmlNode*, std::map<std::string, std::vector<TiXmlElement*>, std::less<>>> lists_;
};

/*
 * Finds the n-th child element of a name under a parent from a list built on first request in
 * document order, then kept. Appends extend a list already built, and clear drops all lists.
 */
#include "ofxXmlElementIndex.h"

TiXmlElement* ofxXmlElementIndex::nth(TiXmlNode& parent, const std::string& name, int which) {
    if (which < 0) {
        return nullptr;
    }
    // The first is found at once. Reads of an entry's own fields ask only for it, and listing
    // them would cost a list per entry.
    if (which == 0) {
        return parent.FirstChildElement(name);
    }
    // Any position past the first builds or reuses the whole list; asking for position 3 of 2
    // elements gives null.
    const std::vector<TiXmlElement*>& list = children(parent, name);
    return static_cast<std::size_t>(which) < list.size() ? list[static_cast<std::size_t>(which)] : nullptr;
}

int ofxXmlElementIndex::count(TiXmlNode& parent, const std::string& name) {
    return static_cast<int>(children(parent, name).size());
}

void ofxXmlElementIndex::appended(const TiXmlNode& parent, TiXmlElement& element) {
    const auto byParent = lists_.find(&parent);
    if (byParent == lists_.end()) {
        return;
    }
    // A list not yet built is skipped: building it later walks the tree, which already holds the
    // element, so adding it here would list it twice.
    const auto byName = byParent->second.find(element.ValueStr());
    if (byName != byParent->second.end()) {
        byName->second.push_back(&element);
    }
}

void ofxXmlElementIndex::clear() { lists_.clear(); }

const std::vector<TiXmlElement*>& ofxXmlElementIndex::children(TiXmlNode& parent, const std::string& name) {
    // Creates an empty per-parent map on first use.
    auto& byName = lists_[&parent];
    auto found = byName.find(name);
    if (found != byName.end()) {
        return found->second;
    }
    std::vector<TiXmlElement*>& list = byName[name];
    for (TiXmlElement* e = parent.FirstChildElement(name); e != nullptr; e = e->NextSiblingElement(name)) {
        list.push_back(e);
    }
    return list;
}

/*
 * Builds encoder sources: the default constructor gives each parameter a random-suffixed label and
 * hooks the OK and blackout toggles to the virtual blink and blackout, while the copy constructor
 * shares those parameters, so a copy's toggles fire the device's listeners.
 */
#include "EncoderObject.h"

#include <iostream>

#include "ofUtils.h"

// ofRandom's float in [0, 1000) is rounded to no decimals, so 999.7 gives "1000".
std::string randomIdSuffix() { return ofToString(ofRandom(1000), 0); }

EncoderObject::EncoderObject() {
    mapIndex.setName("Map##mapk" + randomIdSuffix());
    value.setName("Value##valraw" + randomIdSuffix());
    ok.setName("OK##" + randomIdSuffix());
    blackoutToggle.setName("##Blackout" + randomIdSuffix());
    mapIndex.set(0);
    value.set(0);
    // Member pointers to virtual operations dispatch to the device class's overrides.
    ok.addListener(this, &EncoderObject::blink, OF_EVENT_ORDER_AFTER_APP);
    blackoutToggle.addListener(this, &EncoderObject::blackout, OF_EVENT_ORDER_AFTER_APP);
    std::cout << name << "\n" << value.getName() << std::endl;
}

EncoderObject::EncoderObject(const EncoderObject& other)
    : flashState(other.flashState.load()),
      blackoutState(other.blackoutState.load()),
      name(other.name),
      value(other.value),
      mapIndex(other.mapIndex),
      ok(other.ok),
      blackoutToggle(other.blackoutToggle) {}

void EncoderObject::blackout(bool&) { std::cout << "blackout" << std::endl; }

void EncoderObject::blink(bool&) { std::cout << "blink" << std::endl; }

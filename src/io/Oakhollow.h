#pragma once
// A USB encoder, keyed by its HID path.
#include <string>

#include "EncoderObject.h"

class Oakhollow : public EncoderObject {
public:
    void blackout(bool& value) override;
    void blink(bool& value) override;

    std::string path;
};

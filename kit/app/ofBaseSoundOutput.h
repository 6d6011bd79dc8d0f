#pragma once
// Base of objects that can produce sound output; the application base
// derives from it. This kit has no sound stream, so it declares nothing.
class ofBaseSoundOutput {
public:
    virtual ~ofBaseSoundOutput() = default;
};

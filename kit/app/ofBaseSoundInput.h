#pragma once
// Base of objects that can take sound input; the application base derives
// from it. This kit has no sound stream, so it declares nothing.
class ofBaseSoundInput {
public:
    virtual ~ofBaseSoundInput() = default;
};

#pragma once
// The USB enumerator: opens every matching HID device, once a second.
#include "ofThread.h"

class USBListener : public ofThread {
public:
    ~USBListener() override;
    void threadedFunction() override;
};

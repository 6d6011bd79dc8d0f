#pragma once
// The USB reader: reads every open USB encoder in turn.
#include <map>
#include <mutex>
#include <string>

#include "Oakhollow.h"
#include "USBListener.h"
#include "ofThread.h"

class OakhollowUsb : public ofThread {
public:
    ~OakhollowUsb() override;
    // Makes a record for every device the enumerator has opened and this reader lacks.
    void refresh();
    void threadedFunction() override;
    // Ends the reader, then the enumerator.
    void stop();

    // Records are made in place and never move: copies and listeners refer to them.
    std::map<std::string, Oakhollow> devices;  // guarded by devicesMutex
    std::mutex devicesMutex;
    USBListener usbListener;
};

#pragma once
// A network encoder reached through the companion program.
#include <mutex>
#include <string>

#include "EncoderObject.h"

class Kettlefin1 : public EncoderObject {
public:
    void blackout(bool& value) override;
    void blink(bool& value) override;

    std::string pendingCommand;  // guarded by commandMutex
    std::mutex commandMutex;
};

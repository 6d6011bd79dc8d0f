#pragma once
// A network encoder reached through the companion program. Its two commands flip a state the
// server keeps and leave one JSON command for the hub thread's next poll to send.
#include <mutex>
#include <string>

#include "EncoderObject.h"

class Kettlefin1 : public EncoderObject {
public:
    Kettlefin1();

    void blackout(bool& value) override;
    void blink(bool& value) override;

    // The command not sent yet, emptied as it is taken, so that a command stored meanwhile is
    // neither lost nor sent twice. Empty when there is none.
    std::string takePendingCommand();

    std::string pendingCommand;  // guarded by commandMutex
    std::mutex commandMutex;     // guards pendingCommand and the two state bytes' flips
};

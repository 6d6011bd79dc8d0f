#include <cstring>
#include <iostream>

#include "SingleInstance.h"
#include "ofApp.h"
#include "ofAppRunner.h"

int main() {
    // First of all: a second start must end before it opens a socket, starts the companion
    // or writes a file, so that the running server goes on untouched. Held to the end.
    SingleInstance instance;
    if (instance.outcome() == SingleInstance::Outcome::Taken) {
        std::cerr << "Mirva Server is already running on this machine; this second start ends." << std::endl;
        return 1;
    }
    if (instance.outcome() == SingleInstance::Outcome::Unguarded)
        std::cerr << "Cannot tell whether another Mirva Server runs on this machine (" << std::strerror(instance.error())
                  << "); starting all the same." << std::endl;

    ofSetupOpenGL(1024, 768, OF_WINDOW);
    ofRunApp(new ofApp());
    return 0;
}

#include "USBListener.h"

USBListener::~USBListener() { waitForThread(true); }

void USBListener::threadedFunction() {
    while (isThreadRunning()) sleep(1000);
}

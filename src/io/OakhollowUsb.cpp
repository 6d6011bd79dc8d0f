#include "OakhollowUsb.h"

OakhollowUsb::~OakhollowUsb() { stop(); }

void OakhollowUsb::refresh() {}

void OakhollowUsb::threadedFunction() {
    while (isThreadRunning()) sleep(10);
}

void OakhollowUsb::stop() {
    waitForThread(true);
    usbListener.waitForThread(true);
}

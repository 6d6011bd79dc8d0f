#include "ofAppRunner.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "ofAppGLFWWindow.h"
#include "ofEndSignals.h"
#include "ofUtils.h"

namespace {

// The one application window of the process; created on first use so that
// settings made before the window opens are kept.
ofAppGLFWWindow& mainWindow() {
    static ofAppGLFWWindow window;
    return window;
}

// The C generator is seeded from the time once, by whichever start-up call
// comes first, so a later call does not repeat an earlier sequence.
void seedRandomOnce() {
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        ofSeedRandom();
    }
}

// SIGINT, SIGTERM and SIGHUP become requests to end the loop from the first start-up call
// on, for the whole run: opening the window and the application's set-up take a while, and
// a signal in that time must end the program the way the close box does, not kill it.
std::unique_ptr<ofEndSignals>& endSignals() {
    static std::unique_ptr<ofEndSignals> handlers;
    return handlers;
}

void catchEndSignalsOnce() {
    if (!endSignals()) endSignals() = std::make_unique<ofEndSignals>();
}

}  // namespace

void ofSetupOpenGL(int w, int h, ofWindowMode mode) {
    catchEndSignalsOnce();
    seedRandomOnce();
    if (!mainWindow().setup(w, h, mode)) {
        std::cerr << "Cannot open the application window: no display could be opened"
                     " (is DISPLAY set and the X server running?)" << std::endl;
        std::exit(1);
    }
}

int ofRunApp(ofBaseApp* app) {
    std::unique_ptr<ofBaseApp> owned(app);
    if (!owned) {
        std::cerr << "ofRunApp: no application to run" << std::endl;
        return 1;
    }
    catchEndSignalsOnce();
    seedRandomOnce();
    if (!mainWindow().isOpen()) {
        ofSetupOpenGL(1024, 768, OF_WINDOW);
    }
    mainWindow().run(std::move(owned));
    mainWindow().close();
    endSignals().reset();
    return 0;
}

void ofSetFrameRate(int targetRate) {
    mainWindow().setFrameRate(targetRate);
}

double ofGetFrameRate() {
    return mainWindow().getFrameRate();
}

double ofGetTargetFrameRate() {
    return mainWindow().getTargetFrameRate();
}

void ofSetWindowTitle(const std::string& title) {
    mainWindow().setWindowTitle(title);
}

void ofBackground(int r, int g, int b, int a) {
    mainWindow().setBackgroundColor(r, g, b, a);
}

int ofGetWidth() {
    return mainWindow().getWidth();
}

int ofGetHeight() {
    return mainWindow().getHeight();
}

GLFWwindow* ofGetGLFWWindow() {
    return mainWindow().getGLFWWindow();
}

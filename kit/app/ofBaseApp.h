#pragma once
// The application object's base: the main loop calls setup once, then update
// and draw once per frame, and exit once at the end, all on the main thread.
// Every handler has an empty body, so an application overrides only what it
// uses.
#include "ofBaseSoundInput.h"
#include "ofBaseSoundOutput.h"
#include "ofMessage.h"

class ofBaseApp : public ofBaseSoundInput, public ofBaseSoundOutput {
public:
    ofBaseApp() = default;
    ~ofBaseApp() override = default;
    ofBaseApp(const ofBaseApp&) = delete;
    ofBaseApp& operator=(const ofBaseApp&) = delete;

    virtual void setup() {}
    virtual void update() {}
    virtual void draw() {}
    virtual void exit() {}

    virtual void handleMessage(ofMessage msg) { (void)msg; }

    // Keys are GLFW key codes.
    virtual void keyPressed(int key) { (void)key; }
    virtual void keyReleased(int key) { (void)key; }
    // Positions in window pixels; buttons are GLFW mouse button numbers.
    virtual void mouseMoved(int x, int y) { (void)x; (void)y; }
    virtual void mouseDragged(int x, int y, int button) { (void)x; (void)y; (void)button; }
    virtual void mousePressed(int x, int y, int button) { (void)x; (void)y; (void)button; }
    virtual void mouseReleased(int x, int y, int button) { (void)x; (void)y; (void)button; }
    virtual void mouseScrolled(int x, int y, float scrollX, float scrollY) {
        (void)x; (void)y; (void)scrollX; (void)scrollY;
    }
    virtual void mouseEntered(int x, int y) { (void)x; (void)y; }
    virtual void mouseExited(int x, int y) { (void)x; (void)y; }
    virtual void windowResized(int w, int h) { (void)w; (void)h; }
};

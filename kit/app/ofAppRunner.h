#pragma once
// Start-up and main loop of an application, and the window settings an
// application changes from its set-up. Main thread only.
#include <string>

#include "ofBaseApp.h"
#include "ofWindowMode.h"

struct GLFWwindow;

// Opens the application window (OpenGL 2.1, hidden until the first frame).
// When no display can be opened it prints the reason to stderr and ends the
// process with exit code 1. From this call (or ofRunApp, whichever comes
// first) until the loop has ended, SIGINT, SIGTERM and SIGHUP ask the loop to
// end (see ofEndSignals): one that comes before or during the application's
// set-up ends the run once set-up is done, with the application's exit.
void ofSetupOpenGL(int w, int h, ofWindowMode mode);

// Takes ownership of app and runs it (see ofAppGLFWWindow::run); opens a
// 1024 x 768 window first when ofSetupOpenGL was not called. Returns 0 when
// the loop has ended, 1 when there was no application to run.
int ofRunApp(ofBaseApp* app);

void ofSetFrameRate(int targetRate);
double ofGetFrameRate();
double ofGetTargetFrameRate();
void ofSetWindowTitle(const std::string& title);
// The colour the window is cleared with at the start of every frame.
void ofBackground(int r, int g, int b, int a = 255);
int ofGetWidth();
int ofGetHeight();
// The application window, nullptr while none is open.
GLFWwindow* ofGetGLFWWindow();

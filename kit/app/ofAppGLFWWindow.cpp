/*
 * Wraps one GLFW window with an OpenGL 2.1 context and drives an application object through it.
 * setup starts GLFW, opens the window hidden and registers static callbacks that find this object
 * through the window's user pointer. run calls the application's setup, then loops update, clear,
 * draw, swap, show and poll, paced by the frame limiter. The loop ends on the close flag or an end
 * signal, and the application's exit then runs once. app_ is set only while run holds the
 * application, so the callbacks forward input to it only then; the cursor position and held
 * buttons they record are used by the later mouse events.
 */
#include "ofAppGLFWWindow.h"

#include <algorithm>
#include <iostream>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include "ofBaseApp.h"
#include "ofEndSignals.h"

namespace {

void printGlfwError(int code, const char* description) {
    std::cerr << "GLFW error " << code << ": " << (description ? description : "") << std::endl;
}

float colorChannel(int value) {
    return static_cast<float>(std::clamp(value, 0, 255)) / 255.0f;
}

}  // namespace

// close releases both the window and GLFW, so destroying an object that never opened a window does
// nothing.
ofAppGLFWWindow::~ofAppGLFWWindow() {
    close();
}

// close first, so a second setup destroys the earlier window and restarts GLFW instead of leaking
// it.
bool ofAppGLFWWindow::setup(int width, int height, ofWindowMode mode) {
    close();
    requestedWidth_ = width;
    requestedHeight_ = height;

    // Set before glfwInit so that an initialisation failure is also printed.
    glfwSetErrorCallback(printGlfwError);
    if (glfwInit() != GLFW_TRUE) {
        return false;
    }
    glfwStarted_ = true;

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    // Shown once the first frame is in it, so set-up time shows no empty window.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);

    GLFWmonitor* monitor = nullptr;
    // With no primary monitor, monitor stays null and a normal window of the asked size opens
    // instead.
    if (mode == OF_FULLSCREEN) {
        monitor = glfwGetPrimaryMonitor();
        if (monitor) {
            if (const GLFWvidmode* video = glfwGetVideoMode(monitor)) {
                width = video->width;
                height = video->height;
            }
        }
    }
    // Uses any title set through setWindowTitle before setup.
    window_ = glfwCreateWindow(width, height, title_.c_str(), monitor, nullptr);
    if (!window_) {
        // Also ends GLFW, since glfwStarted_ is already true here.
        close();
        return false;
    }
    glfwMakeContextCurrent(window_);
    // Asks for vsync; where the driver ignores it, the limiter alone paces the loop.
    glfwSwapInterval(1);

    // Installed before any GUI back end, which chains to them.
    glfwSetWindowUserPointer(window_, this);
    glfwSetKeyCallback(window_, onKey);
    glfwSetMouseButtonCallback(window_, onMouseButton);
    glfwSetCursorPosCallback(window_, onCursorPos);
    glfwSetCursorEnterCallback(window_, onCursorEnter);
    glfwSetScrollCallback(window_, onScroll);
    glfwSetWindowSizeCallback(window_, onWindowSize);
    return true;
}

bool ofAppGLFWWindow::isOpen() const {
    return window_ != nullptr;
}

void ofAppGLFWWindow::close() {
    if (window_) {
        glfwDestroyWindow(window_);
        window_ = nullptr;
    }
    if (glfwStarted_) {
        glfwTerminate();
        glfwStarted_ = false;
    }
}

int ofAppGLFWWindow::run(std::unique_ptr<ofBaseApp> app) {
    // Without a window the application's setup never runs, and the application is destroyed when
    // the argument goes out of scope.
    if (!app || !window_) {
        return 0;
    }
    // A signal caught by the runner's handlers (ofEndSignals) ends the loop as the close box
    // does, so the application's exit runs; one that came during set-up ends it before the
    // first frame.
    app_ = app.get();
    app->setup();

    // The schedule starts after set-up, however long that took.
    limiter_.reset();
    // The window is shown once, after the first frame has been swapped onto it.
    bool shown = false;
    // previousFrame is the start of the first frame's measurement: the time after set-up and the
    // limiter reset.
    auto previousFrame = ofFrameLimiter::Clock::now();
    int framesMeasured = 0;
    // A signal is seen at the latest one frame after it came: the loop never sleeps longer.
    while (!glfwWindowShouldClose(window_) && !ofEndSignals::requested()) {
        app->update();
        beginFrame();
        app->draw();
        glfwSwapBuffers(window_);
        if (!shown) {
            glfwShowWindow(window_);
            shown = true;
        }
        glfwPollEvents();

        const auto workDone = ofFrameLimiter::Clock::now();
        // A deadline equal to now, as an unlimited rate gives, makes this return at once.
        std::this_thread::sleep_until(limiter_.nextDeadline(workDone));

        const auto frameEnd = ofFrameLimiter::Clock::now();
        const double seconds = std::chrono::duration<double>(frameEnd - previousFrame).count();
        previousFrame = frameEnd;
        if (seconds > 0.0) {
            const double rate = 1.0 / seconds;
            // Exponential average: the first frame's rate is taken as is, and each later one
            // counts for a tenth. For example, with 60 measured and a 25 ms frame (40 fps): 0.9 *
            // 60 + 0.1 * 40 = 58.
            measuredFrameRate_ = framesMeasured == 0 ? rate : 0.9 * measuredFrameRate_ + 0.1 * rate;
            ++framesMeasured;
        }
    }

    app->exit();
    // Cleared before the application is destroyed, so a callback from here on finds no application
    // to call.
    app_ = nullptr;
    app.reset();
    return 0;
}

void ofAppGLFWWindow::beginFrame() {
    int w = 0;
    int h = 0;
    // The framebuffer size is in pixels and can differ from the window size in screen coordinates,
    // so the viewport uses it.
    glfwGetFramebufferSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(background_[0], background_[1], background_[2], background_[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ofAppGLFWWindow::setWindowTitle(const std::string& title) {
    title_ = title;
    // Without a window the title is only stored; setup passes it to glfwCreateWindow.
    if (window_) {
        glfwSetWindowTitle(window_, title_.c_str());
    }
}

const std::string& ofAppGLFWWindow::getWindowTitle() const {
    return title_;
}

void ofAppGLFWWindow::setFrameRate(double framesPerSecond) {
    limiter_.setTargetFrameRate(framesPerSecond);
}

double ofAppGLFWWindow::getTargetFrameRate() const {
    return limiter_.getTargetFrameRate();
}

double ofAppGLFWWindow::getFrameRate() const {
    return measuredFrameRate_;
}

void ofAppGLFWWindow::setBackgroundColor(int r, int g, int b, int a) {
    // Each channel is clamped to 0..255 and scaled: 300 gives 1.0, -5 gives 0.0, 128 gives about
    // 0.502.
    background_[0] = colorChannel(r);
    background_[1] = colorChannel(g);
    background_[2] = colorChannel(b);
    background_[3] = colorChannel(a);
}

int ofAppGLFWWindow::getWidth() const {
    // Before a window opens this is the size given to setup, or the 1024 x 768 default.
    if (!window_) {
        return requestedWidth_;
    }
    int w = 0;
    int h = 0;
    // In screen coordinates, not the framebuffer pixels that beginFrame uses.
    glfwGetWindowSize(window_, &w, &h);
    return w;
}

int ofAppGLFWWindow::getHeight() const {
    if (!window_) {
        return requestedHeight_;
    }
    int w = 0;
    int h = 0;
    glfwGetWindowSize(window_, &w, &h);
    return h;
}

GLFWwindow* ofAppGLFWWindow::getGLFWWindow() const {
    return window_;
}

ofAppGLFWWindow* ofAppGLFWWindow::fromGLFW(GLFWwindow* window) {
    // The pointer is the one setup stored; null for a window that has none.
    return static_cast<ofAppGLFWWindow*>(glfwGetWindowUserPointer(window));
}

void ofAppGLFWWindow::onKey(GLFWwindow* window, int key, int, int action, int) {
    ofAppGLFWWindow* self = fromGLFW(window);
    // Checked before the self and app_ test, so Escape closes the window even when no application
    // is running.
    if (action == GLFW_PRESS && key == GLFW_KEY_ESCAPE) {
        // Escape ends the program, as the kit has always done.
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
    if (!self || !self->app_) {
        return;
    }
    // Auto-repeat reaches the application as further presses; it gets no release until the key is
    // let go.
    if (action == GLFW_PRESS || action == GLFW_REPEAT) {
        self->app_->keyPressed(key);
    } else if (action == GLFW_RELEASE) {
        self->app_->keyReleased(key);
    }
}

void ofAppGLFWWindow::onMouseButton(GLFWwindow* window, int button, int action, int) {
    ofAppGLFWWindow* self = fromGLFW(window);
    if (!self) {
        return;
    }
    // Buttons 0 to 30 each get one bit; any other number gives 0, so its press is passed on but
    // never counts as held for drags.
    const int bit = (button >= 0 && button < 31) ? (1 << button) : 0;
    if (action == GLFW_PRESS) {
        self->buttonsDown_ |= bit;
        if (self->app_) {
            // The position is the last one onCursorPos recorded, since GLFW gives none with a
            // button event.
            self->app_->mousePressed(self->mouseX_, self->mouseY_, button);
        }
    } else if (action == GLFW_RELEASE) {
        self->buttonsDown_ &= ~bit;
        if (self->app_) {
            self->app_->mouseReleased(self->mouseX_, self->mouseY_, button);
        }
    }
}

void ofAppGLFWWindow::onCursorPos(GLFWwindow* window, double x, double y) {
    ofAppGLFWWindow* self = fromGLFW(window);
    if (!self) {
        return;
    }
    // Truncated toward zero to whole window pixels, before the app_ check, so a position is at
    // hand for the first event after run starts.
    self->mouseX_ = static_cast<int>(x);
    self->mouseY_ = static_cast<int>(y);
    if (!self->app_) {
        return;
    }
    if (self->buttonsDown_ == 0) {
        self->app_->mouseMoved(self->mouseX_, self->mouseY_);
        return;
    }
    // Only the lowest-numbered held button gets a drag event: with buttons 1 and 2 held (bits
    // 0b110), mouseDragged gets button 1.
    for (int button = 0; button < 31; ++button) {
        if (self->buttonsDown_ & (1 << button)) {
            self->app_->mouseDragged(self->mouseX_, self->mouseY_, button);
            break;
        }
    }
}

void ofAppGLFWWindow::onCursorEnter(GLFWwindow* window, int entered) {
    ofAppGLFWWindow* self = fromGLFW(window);
    if (!self || !self->app_) {
        return;
    }
    if (entered) {
        self->app_->mouseEntered(self->mouseX_, self->mouseY_);
    } else {
        self->app_->mouseExited(self->mouseX_, self->mouseY_);
    }
}

void ofAppGLFWWindow::onScroll(GLFWwindow* window, double dx, double dy) {
    ofAppGLFWWindow* self = fromGLFW(window);
    if (self && self->app_) {
        self->app_->mouseScrolled(self->mouseX_, self->mouseY_, static_cast<float>(dx),
                                  static_cast<float>(dy));
    }
}

void ofAppGLFWWindow::onWindowSize(GLFWwindow* window, int w, int h) {
    ofAppGLFWWindow* self = fromGLFW(window);
    if (self && self->app_) {
        // w and h are the window size in screen coordinates, as getWidth and getHeight report it.
        self->app_->windowResized(w, h);
    }
}

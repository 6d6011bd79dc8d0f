#pragma once
// The application window: a GLFW window with an OpenGL 2.1 context, and the
// main loop that drives the application object in it. Main thread only.
#include <memory>
#include <string>

#include "ofFrameLimiter.h"
#include "ofWindowMode.h"

struct GLFWwindow;
class ofBaseApp;

class ofAppGLFWWindow {
public:
    ofAppGLFWWindow() = default;
    ~ofAppGLFWWindow();
    ofAppGLFWWindow(const ofAppGLFWWindow&) = delete;
    ofAppGLFWWindow& operator=(const ofAppGLFWWindow&) = delete;

    // Opens the window, hidden until the first frame has been drawn.
    // False when no display can be opened (GLFW's reason is on stderr).
    bool setup(int width, int height, ofWindowMode mode);
    bool isOpen() const;

    // Calls the application's setup once, then per frame update and draw,
    // then polls the events, at the target frame rate, until Escape is
    // pressed, the window is closed or an end signal has been requested
    // (ofEndSignals, installed by the runner); then its exit once. Destroys the
    // application before the window, so that what it holds (the GUI) can
    // still use the OpenGL context. Returns 0.
    int run(std::unique_ptr<ofBaseApp> app);

    // Destroys the window and ends GLFW; safe to call more than once.
    void close();

    void setWindowTitle(const std::string& title);
    const std::string& getWindowTitle() const;
    void setFrameRate(double framesPerSecond);
    double getTargetFrameRate() const;
    // Measured, smoothed over the last frames; 0 before the second frame.
    double getFrameRate() const;
    void setBackgroundColor(int r, int g, int b, int a);
    int getWidth() const;
    int getHeight() const;
    GLFWwindow* getGLFWWindow() const;

private:
    static ofAppGLFWWindow* fromGLFW(GLFWwindow* window);
    static void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void onMouseButton(GLFWwindow* window, int button, int action, int mods);
    static void onCursorPos(GLFWwindow* window, double x, double y);
    static void onCursorEnter(GLFWwindow* window, int entered);
    static void onScroll(GLFWwindow* window, double dx, double dy);
    static void onWindowSize(GLFWwindow* window, int w, int h);

    void beginFrame();

    GLFWwindow* window_ = nullptr;
    bool glfwStarted_ = false;
    ofBaseApp* app_ = nullptr;  // while run() holds it, for the event handlers
    int requestedWidth_ = 1024;
    int requestedHeight_ = 768;
    std::string title_;
    float background_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ofFrameLimiter limiter_;
    double measuredFrameRate_ = 0.0;
    int mouseX_ = 0;
    int mouseY_ = 0;
    int buttonsDown_ = 0;  // bit per GLFW mouse button, for drag events
};

#pragma once
// Turns SIGINT, SIGTERM and SIGHUP into a request to end the main loop, so that a program
// ended from its terminal or by its session closes the way its close box does. A signal
// that was ignored when the program started (nohup, a background job) stays ignored.
// One at a time, on the main thread.
class ofEndSignals {
public:
    // Installs the handlers and clears any earlier request.
    ofEndSignals();
    // Puts back what was there before.
    ~ofEndSignals();
    ofEndSignals(const ofEndSignals&) = delete;
    ofEndSignals& operator=(const ofEndSignals&) = delete;

    // True once one of the signals has arrived.
    static bool requested();
    // The signal that asked, 0 while none has.
    static int signalNumber();
};

/*
 * Drains every receiver on one thread until stopped, then drains until all are empty; stop joins
 * the thread before taking drop counts.
 */
#include "ReceiveLoop.h"

#include <poll.h>

ReceiveLoop::ReceiveLoop(std::vector<Receiver*> receivers, Mode mode) : receivers(std::move(receivers)), mode(mode) {}

ReceiveLoop::~ReceiveLoop() { stop(); }

void ReceiveLoop::start() {
    if (reader.joinable()) return;
    stopping = false;
    reader = std::thread([this] { run(); });
}

void ReceiveLoop::stop() {
    if (!reader.joinable()) return;
    stopping = true;
    reader.join();
    for (Receiver* r : receivers) r->finish();
}

void ReceiveLoop::run() {
    std::vector<pollfd> entries;
    for (Receiver* r : receivers) entries.push_back({r->descriptor(), POLLIN, 0});
    while (!stopping.load(std::memory_order_relaxed)) {
        // In Wait mode, the 20 ms timeout bounds how long stop waits; a timeout or error skips the
        // drain.
        if (mode == Mode::Wait && ::poll(entries.data(), entries.size(), 20) <= 0) continue;
        for (Receiver* r : receivers) r->drain();
    }
    for (Receiver* r : receivers)
        while (r->drain()) {
        }
}

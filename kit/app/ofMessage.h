#pragma once
// A text message handed to an application's message handler.
#include <string>
#include <utility>

struct ofMessage {
    ofMessage() = default;
    explicit ofMessage(std::string text) : message(std::move(text)) {}
    std::string message;
};

#pragma once
// Base64 with the standard alphabet (RFC 4648), over POCO's encoder and decoder streams.
#include <string>

namespace ofx {
namespace IO {

class Base64Encoding {
public:
    // No trailing "=" and no line breaks: the form the serial protocols expect.
    static std::string encode(const std::string& bytes);

    // Accepts input with or without the trailing "=". Returns false, with out emptied,
    // when the text holds characters outside the alphabet.
    static bool decode(const std::string& text, std::string& out);
};

}  // namespace IO
}  // namespace ofx

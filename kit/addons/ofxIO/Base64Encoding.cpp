#include "Base64Encoding.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>

#include <exception>
#include <sstream>

namespace ofx {
namespace IO {

std::string Base64Encoding::encode(const std::string& bytes) {
    std::ostringstream out;
    {
        Poco::Base64Encoder encoder(out, Poco::BASE64_NO_PADDING);
        // POCO breaks lines every 72 characters unless told otherwise.
        encoder.rdbuf()->setLineLength(0);
        encoder.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        encoder.close();
    }
    return out.str();
}

bool Base64Encoding::decode(const std::string& text, std::string& out) {
    out.clear();
    std::istringstream in(text);
    // Without BASE64_NO_PADDING the decoder refuses input whose "=" were dropped.
    Poco::Base64Decoder decoder(in, Poco::BASE64_NO_PADDING);
    try {
        // Reading through the buffer directly lets the decoder's exception reach us
        // instead of being turned into a silent bad bit by the stream. Chunks appended to
        // `out`, rather than a string built from stream iterators: that template's copy in
        // the fuzzer's runtime is built without exceptions and leaks its half-built string.
        std::streambuf* buffer = decoder.rdbuf();
        char chunk[256];
        std::streamsize got = 0;
        while ((got = buffer->sgetn(chunk, sizeof(chunk))) > 0) out.append(chunk, static_cast<size_t>(got));
    } catch (const Poco::Exception&) {
        out.clear();
        return false;
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace IO
}  // namespace ofx

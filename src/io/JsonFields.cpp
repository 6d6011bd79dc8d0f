#include "JsonFields.h"

#include <cmath>
#include <limits>

namespace JsonFields {

// The member of an object, or null when the value is not an object or lacks the key.
// (Indexing a const object with a missing key is undefined in the JSON library.)
const nlohmann::json* findMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool readText(const nlohmann::json& object, const char* key, std::string& out) {
    const nlohmann::json* value = findMember(object, key);
    if (value == nullptr || !value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

// A number or a bool as a 32-bit signed integer: fractions are cut toward zero, true and
// false count as 1 and 0. A number outside the range is refused like a mistyped field; the
// library's own conversion would wrap it silently.
bool readInt32(const nlohmann::json& object, const char* key, int32_t& out) {
    const nlohmann::json* value = findMember(object, key);
    if (value == nullptr) return false;
    const int64_t low = std::numeric_limits<int32_t>::min();
    const int64_t high = std::numeric_limits<int32_t>::max();
    if (value->is_boolean()) {
        out = value->get<bool>() ? 1 : 0;
        return true;
    }
    if (value->is_number_unsigned()) {
        uint64_t v = value->get<uint64_t>();
        if (v > static_cast<uint64_t>(high)) return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    if (value->is_number_integer()) {
        int64_t v = value->get<int64_t>();
        if (v < low || v > high) return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    if (value->is_number_float()) {
        double v = std::trunc(value->get<double>());
        if (!std::isfinite(v) || v < static_cast<double>(low) || v > static_cast<double>(high)) return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    return false;
}

}  // namespace JsonFields

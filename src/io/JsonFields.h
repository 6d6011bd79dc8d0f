#pragma once
// Typed reads of the members of a received JSON object that never throw: a missing or
// mistyped member is reported as false, and the caller drops the rest of its datagram.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace JsonFields {

// The member of an object, or null when the value is not an object or lacks the key.
const nlohmann::json* findMember(const nlohmann::json& object, const char* key);
// A text member.
bool readText(const nlohmann::json& object, const char* key, std::string& out);
// A number or a bool as a 32-bit signed integer: fractions cut toward zero, true and false
// as 1 and 0; a number outside the range is refused.
bool readInt32(const nlohmann::json& object, const char* key, int32_t& out);

}  // namespace JsonFields

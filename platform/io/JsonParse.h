#pragma once

#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

#include <cstddef>
#include <string>

namespace mx {

/// Deepest nesting of arrays and objects any JSON file of the editor may have.
constexpr unsigned kMaxJsonDepth = 256;

/// Parses size bytes of JSON text into doc without recursion and with at most kMaxJsonDepth
/// levels of nesting, so that no file can exhaust the stack. On failure doc is null and the
/// result carries RapidJSON's code and offset; nesting too deep reports kParseErrorTermination.
rapidjson::ParseResult parseJson(const char *data, std::size_t size, rapidjson::Document &doc);
rapidjson::ParseResult parseJson(const std::string &text, rapidjson::Document &doc);

/// A one-line English reason for a failed parse: "<message> at offset N", or
/// "nesting deeper than 256 levels at offset N" for the depth limit.
std::string jsonErrorText(const rapidjson::ParseResult &result);

} // namespace mx

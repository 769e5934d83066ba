#pragma once

#include "platform/fbx/FbxElement.h"

#include <string>

namespace mxfbx {

/// Builds the FBX node tree from the bytes of a binary (zlib arrays included) or ASCII FBX file.
/// Every read is checked against the remaining bytes; a broken file gives false and an error text.
class FbxParser
{
public:
    /// Parses the bytes into root's children. `version` receives the file version (e.g. 7400).
    /// Arrays of a binary file refer to the bytes, which must outlive the tree.
    static bool parse(const std::string& bytes, FbxElement& root, int& version, std::string& error);
    /// Reads the child records in bytes [begin, end) of a binary file into parent (deferred reading).
    static bool parseDeferred(const unsigned char* data, size_t size, size_t begin, size_t end, bool wide, int depth,
                              FbxElement& parent);
    /// Returns true when the bytes start with the binary FBX signature.
    static bool isBinary(const std::string& bytes);

private:
    static bool parseBinary(const std::string& bytes, FbxElement& root, int& version, std::string& error);
    static bool parseAscii(const std::string& bytes, FbxElement& root, int& version, std::string& error);
};

} // namespace mxfbx

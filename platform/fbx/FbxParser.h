#pragma once

#include "platform/fbx/FbxElement.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mxfbx {

/// The fixed header of a binary record.
struct FbxRecordHeader
{
    uint64_t end = 0;        // absolute offset just past the record; 0 for the null record closing a list
    uint64_t props = 0;      // number of properties
    uint64_t propLen = 0;    // bytes of the property list
    uint8_t nameLen = 0;
    size_t size = 0;         // bytes of the header itself (13, or 25 for 64-bit headers)
};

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
    /// Reads the header of the binary record at pos (64-bit fields when wide); false when it does
    /// not fit in the bytes.
    static bool readRecordHeader(const unsigned char* data, size_t size, size_t pos, bool wide, FbxRecordHeader& h);
    /// Returns true when the bytes start with the binary FBX signature.
    static bool isBinary(const std::string& bytes);

private:
    static bool parseBinary(const std::string& bytes, FbxElement& root, int& version, std::string& error);
    static bool parseAscii(const std::string& bytes, FbxElement& root, int& version, std::string& error);
};

} // namespace mxfbx

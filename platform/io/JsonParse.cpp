/*
 * Parses JSON text into a RapidJSON document with the iterative reader, which does not recurse,
 * and counts nesting on the way. GuardedGenerator runs the reader through a DepthGuard in front of
 * the Document's own handler, and the guard stops the parse as soon as arrays and objects nest
 * deeper than kMaxJsonDepth. parseJson always leaves the document null on failure. jsonErrorText
 * turns the reader's code and offset into a reason, and reads the termination code as the depth
 * limit.
 */
#include "platform/io/JsonParse.h"
#include "platform/os/Reason.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace mx {

namespace {

/// Forwards SAX events to a handler and stops the parse once nesting exceeds the limit.
template <typename Handler>
class DepthGuard
{
public:
    explicit DepthGuard(Handler &inner) : m_inner(inner) {}

    bool tooDeep() const { return m_tooDeep; }

    bool Null() { return m_inner.Null(); }
    bool Bool(bool b) { return m_inner.Bool(b); }
    bool Int(int i) { return m_inner.Int(i); }
    bool Uint(unsigned u) { return m_inner.Uint(u); }
    bool Int64(int64_t i) { return m_inner.Int64(i); }
    bool Uint64(uint64_t u) { return m_inner.Uint64(u); }
    bool Double(double d) { return m_inner.Double(d); }
    bool RawNumber(const char *s, rapidjson::SizeType n, bool copy) { return m_inner.RawNumber(s, n, copy); }
    bool String(const char *s, rapidjson::SizeType n, bool copy) { return m_inner.String(s, n, copy); }
    bool Key(const char *s, rapidjson::SizeType n, bool copy) { return m_inner.Key(s, n, copy); }
    // The depth is checked before the inner handler sees the start, so it never receives a
    // container past the limit.
    bool StartObject() { return enter() && m_inner.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { --m_depth; return m_inner.EndObject(n); }
    bool StartArray() { return enter() && m_inner.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { --m_depth; return m_inner.EndArray(n); }

private:
    bool enter()
    {
        // m_depth counts the containers open now: 256 nested arrays pass, and the 257th start
        // fails.
        if (++m_depth > kMaxJsonDepth) {
            m_tooDeep = true;
            return false;
        }
        return true;
    }

    Handler &m_inner;
    unsigned m_depth = 0;
    bool m_tooDeep = false;
};

/// Feeds the document from the text through the guard; keeps the reader's result.
struct GuardedGenerator
{
    const char *data;
    std::size_t size;
    rapidjson::ParseResult result;
    bool tooDeep = false;

    // Document::Populate calls this with the document's own handler and takes the parsed root only
    // when it returns true.
    template <typename Handler>
    bool operator()(Handler &handler)
    {
        rapidjson::MemoryStream ms(data, size);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(ms);
        rapidjson::Reader reader;
        DepthGuard<Handler> guard(handler);
        // A handler that returns false ends the parse with kParseErrorTermination at the current
        // offset.
        result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, guard);
        tooDeep = guard.tooDeep();
        return !result.IsError();
    }
};

} // namespace

rapidjson::ParseResult parseJson(const char *data, std::size_t size, rapidjson::Document &doc)
{
    // Cleared first, so a failed parse never leaves an earlier value behind.
    doc.SetNull();
    if (data == nullptr)
        size = 0;
    // A null pointer is read as empty text, which the reader reports as kParseErrorDocumentEmpty.
    GuardedGenerator gen{data == nullptr ? "" : data, size, {}};
    doc.Populate(gen);
    if (gen.result.IsError())
        doc.SetNull();
    return gen.result;
}

rapidjson::ParseResult parseJson(const std::string &text, rapidjson::Document &doc)
{
    return parseJson(text.data(), text.size(), doc);
}

namespace {

// Codes not listed here fall back to the general syntax reason.
ReasonSource parseErrorReason(rapidjson::ParseErrorCode code)
{
    switch (code) {
    case rapidjson::kParseErrorDocumentEmpty: return reasons::JsonEmpty;
    case rapidjson::kParseErrorDocumentRootNotSingular: return reasons::JsonRootNotSingular;
    case rapidjson::kParseErrorValueInvalid: return reasons::JsonValueInvalid;
    case rapidjson::kParseErrorObjectMissName: return reasons::JsonMissName;
    case rapidjson::kParseErrorObjectMissColon: return reasons::JsonMissColon;
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket: return reasons::JsonMissCommaOrBrace;
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket: return reasons::JsonMissCommaOrBracket;
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: return reasons::JsonBadHex;
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: return reasons::JsonBadSurrogate;
    case rapidjson::kParseErrorStringEscapeInvalid: return reasons::JsonBadEscape;
    case rapidjson::kParseErrorStringMissQuotationMark: return reasons::JsonMissQuote;
    case rapidjson::kParseErrorStringInvalidEncoding: return reasons::JsonBadEncoding;
    case rapidjson::kParseErrorNumberTooBig: return reasons::JsonNumberTooBig;
    case rapidjson::kParseErrorNumberMissFraction: return reasons::JsonMissFraction;
    case rapidjson::kParseErrorNumberMissExponent: return reasons::JsonMissExponent;
    default: return reasons::JsonSyntax;
    }
}

} // namespace

std::string jsonErrorText(const rapidjson::ParseResult &result)
{
    // The depth guard is the only handler here that stops a parse, so termination always means the
    // depth limit, reported with kMaxJsonDepth.
    if (result.Code() == rapidjson::kParseErrorTermination)
        return Reason(reasons::JsonAtOffset)
            .arg(Reason(reasons::JsonTooDeep).arg(kMaxJsonDepth))
            .arg(result.Offset());
    return Reason(reasons::JsonAtOffset)
        .arg(Reason(parseErrorReason(result.Code())))
        .arg(result.Offset());
}

} // namespace mx

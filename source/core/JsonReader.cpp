/*
 * Parses JSON from a byte range into a juce::var by recursive descent, and returns the outcome as
 * a juce::Result. Errors are thrown as ParseError, holding a pointer into the text, and parse
 * turns them into "line:column: error: message". The parser accepts more than strict JSON: a
 * leading byte-order mark, single-quoted string values, extra escapes such as \a, and \f or \v as
 * whitespace. Whole numbers become int or int64, and other numbers become double. Empty or
 * whitespace-only text gives a void var with success.
 */
#include "core/JsonReader.h"
#include "core/Utf8Text.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>

namespace
{
    constexpr auto replacementCharacter = Utf8Text::replacementCharacter;

    // location points into the parsed text; describe turns it into a line and column.
    struct ParseError
    {
        const char* message;
        const char* location;
    };

    bool isHighSurrogate (juce::juce_wchar c) noexcept  { return c >= 0xd800 && c <= 0xdbff; }
    bool isLowSurrogate (juce::juce_wchar c) noexcept   { return c >= 0xdc00 && c <= 0xdfff; }

    // start stays on the first byte for counting lines, pos advances as text is read, and limit is
    // one past the last byte; no read goes beyond it.
    class Parser
    {
    public:
        Parser (const char* begin, const char* end) noexcept : start (begin), pos (begin), limit (end) {}

        juce::var parseDocument()
        {
            // A byte-order mark is not JSON, but editors write one.
            if (limit - pos >= 3 && std::string_view (pos, 3) == "\xef\xbb\xbf")
                pos += 3;

            skipWhitespace();

            // Text that holds only whitespace gives a void var, not an error.
            if (pos == limit)
                return {};

            auto value = parseValue (0);
            skipWhitespace();

            // For "1 2" the error points at the "2".
            if (pos != limit)
                fail ("Unexpected text after the JSON value");

            return value;
        }

        juce::String describe (const ParseError& error) const
        {
            int line = 1, column = 1;

            for (auto* p = start; p < error.location && p < limit; ++p)
            {
                if (*p == '\n')
                {
                    ++line;
                    column = 1;
                }
                else if ((static_cast<unsigned char> (*p) & 0xc0) != 0x80)
                {
                    ++column;
                }
            }

            return juce::String (line) + ":" + juce::String (column) + ": error: " + error.message;
        }

    private:
        const char* const start;
        const char* pos;
        const char* const limit;

        // fail reports the current position; failAt reports an earlier spot, such as the bracket
        // that opened an unfinished object.
        [[noreturn]] void fail (const char* message) const       { throw ParseError { message, pos }; }
        [[noreturn]] void failAt (const char* message, const char* at) const  { throw ParseError { message, at }; }

        bool atEnd() const noexcept     { return pos == limit; }
        char peek() const noexcept      { return atEnd() ? '\0' : *pos; }

        bool matchIf (char c) noexcept
        {
            if (atEnd() || *pos != c)
                return false;

            ++pos;
            return true;
        }

        void skipWhitespace() noexcept
        {
            while (! atEnd() && (*pos == ' ' || *pos == '\t' || *pos == '\n' || *pos == '\r' || *pos == '\f' || *pos == '\v'))
                ++pos;
        }

        juce::var parseValue (int depth)
        {
            skipWhitespace();

            if (atEnd())
                fail ("Unexpected end of text");

            switch (*pos)
            {
                // depth counts open containers, so the outermost object or array has depth 1.
                case '{':   return parseObject (depth + 1);
                case '[':   return parseArray (depth + 1);
                case '"':
                // A single-quoted string is closed by the same kind of quote.
                case '\'':  return parseString();
                case 't':   return parseWord ("true", true);
                case 'f':   return parseWord ("false", false);
                case 'n':   return parseWord ("null", {});
                default:    break;
            }

            if (*pos == '-' || (*pos >= '0' && *pos <= '9'))
                return parseNumber();

            fail ("Syntax error");
        }

        juce::var parseWord (std::string_view word, juce::var value)
        {
            if (static_cast<size_t> (limit - pos) < word.size() || std::string_view (pos, word.size()) != word)
                fail ("Syntax error");

            pos += word.size();
            return value;
        }

        void enter (int depth) const
        {
            // The check runs before the container is read, so nesting deeper than maxDepth fails
            // without recursing further, which bounds stack use.
            if (depth > JsonReader::maxDepth)
                fail ("Nesting too deep");
        }

        juce::var parseObject (int depth)
        {
            enter (depth);
            // The opening is kept so that text ending inside the object is reported where the
            // object began.
            const auto* opening = pos++;
            // The unique_ptr frees the object if a throw leaves this function; release hands it to
            // the var.
            auto object = std::make_unique<juce::DynamicObject>();

            skipWhitespace();

            if (matchIf ('}'))
                return object.release();

            for (;;)
            {
                skipWhitespace();

                if (atEnd())
                    failAt ("Unexpected EOF in object declaration", opening);

                // Property names must use double quotes, even though values may use single ones.
                if (*pos != '"')
                    fail ("Expected a property name in double-quotes");

                const auto* nameStart = pos;
                const auto name = parseString().toString();

                // An empty name would make an empty juce::Identifier, so it is rejected.
                if (name.isEmpty())
                    failAt ("Invalid property name", nameStart);

                skipWhitespace();

                if (! matchIf (':'))
                    fail ("Expected ':'");

                // A repeated name overwrites the earlier property, so the last value wins.
                object->setProperty (juce::Identifier (name), parseValue (depth));
                skipWhitespace();

                // After a trailing comma, as in {"a":1,}, the loop finds '}' where a name should
                // be and fails with "Expected a property name".
                if (matchIf (','))
                    continue;

                if (matchIf ('}'))
                    return object.release();

                fail ("Expected ',' or '}'");
            }
        }

        juce::var parseArray (int depth)
        {
            enter (depth);
            const auto* opening = pos++;
            juce::Array<juce::var> elements;

            skipWhitespace();

            if (matchIf (']'))
                return elements;

            for (;;)
            {
                if (atEnd())
                    failAt ("Unexpected EOF in array declaration", opening);

                // A trailing comma, as in [1,], fails here because parseValue sees ']'.
                elements.add (parseValue (depth));
                skipWhitespace();

                if (matchIf (','))
                    continue;

                if (matchIf (']'))
                    return elements;

                fail ("Expected ',' or ']'");
            }
        }

        /** One code point of the text itself; malformed UTF-8 becomes U+FFFD. */
        juce::juce_wchar readCodePoint() noexcept
        {
            return Utf8Text::readCodePoint (pos, limit);
        }

        // Exactly four hex digits are read, so "00e9" gives U+00E9.
        juce::juce_wchar readHexEscape()
        {
            juce::juce_wchar c = 0;

            for (int i = 0; i < 4; ++i)
            {
                const auto digit = atEnd() ? -1 : juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (*pos));

                if (digit < 0)
                    fail ("Syntax error in unicode escape sequence");

                ++pos;
                c = (c << 4) | static_cast<juce::juce_wchar> (digit);
            }

            return c;
        }

        /** After a "\u": the character of the escape, joining a surrogate pair. */
        juce::juce_wchar readUnicodeEscape()
        {
            const auto first = readHexEscape();

            // A low surrogate with no high surrogate before it becomes U+FFFD.
            if (isLowSurrogate (first))
                return replacementCharacter;

            if (! isHighSurrogate (first))
                return first;

            if (limit - pos >= 6 && pos[0] == '\\' && pos[1] == 'u')
            {
                const auto* before = pos;
                pos += 2;
                const auto second = readHexEscape();

                if (isLowSurrogate (second))
                    return 0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00);

                pos = before;  // the next escape stands on its own
            }

            return replacementCharacter;
        }

        juce::var parseString()
        {
            const auto quote = *pos++;
            std::string text;

            for (;;)
            {
                // A raw zero byte inside a string is an error.
                if (atEnd() || *pos == '\0')
                    fail ("Unexpected EOF in string constant");

                if (*pos == quote)
                {
                    ++pos;
                    // The string is collected as UTF-8 bytes and converted to juce::String only
                    // once, at the closing quote.
                    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
                }

                if (*pos != '\\')
                {
                    Utf8Text::append (text, readCodePoint());
                    continue;
                }

                ++pos;

                if (atEnd())
                    fail ("Unexpected EOF in string constant");

                // By default the escape stands for the escaped byte itself.
                auto c = static_cast<juce::juce_wchar> (static_cast<unsigned char> (*pos));

                switch (*pos++)
                {
                    case 'a':  c = '\a'; break;
                    case 'b':  c = '\b'; break;
                    case 'f':  c = '\f'; break;
                    case 'n':  c = '\n'; break;
                    case 'r':  c = '\r'; break;
                    case 't':  c = '\t'; break;
                    case 'u':  c = readUnicodeEscape(); break;
                    default:
                        // Any other escaped character stands for itself.
                        if (c >= 0x80)
                        {
                            // After a backslash, a non-ASCII byte is decoded together with its
                            // whole UTF-8 sequence, so "\é" gives é rather than a lone byte.
                            --pos;
                            c = readCodePoint();
                        }
                        break;
                }

                // Text cannot hold a zero character.
                if (c == 0)
                    fail ("Unexpected EOF in string constant");

                Utf8Text::append (text, c);
            }
        }

        juce::var parseNumber()
        {
            const auto* numberStart = pos;
            // A leading '+' never reaches here, because parseValue sends only '-' or a digit to
            // this function.
            const auto negative = matchIf ('-');
            const auto* digitsStart = pos;

            while (! atEnd() && *pos >= '0' && *pos <= '9')
                ++pos;

            if (pos == digitsStart)
                fail ("Syntax error in number");

            auto isWhole = true;

            // "1." and "1e" fail in skipDigits, since at least one digit must follow.
            if (matchIf ('.'))
            {
                isWhole = false;
                skipDigits();
            }

            if (peek() == 'e' || peek() == 'E')
            {
                isWhole = false;
                ++pos;

                if (peek() == '+' || peek() == '-')
                    ++pos;

                skipDigits();
            }

            if (isWhole)
            {
                // The magnitude is read from the digits alone, and the sign is applied afterwards.
                std::uint64_t magnitude = 0;
                const auto parsed = std::from_chars (digitsStart, pos, magnitude);

                // A whole number above the int64 maximum, such as 9223372036854775808, falls
                // through and becomes a double.
                if (parsed.ec == std::errc() && magnitude <= static_cast<std::uint64_t> (std::numeric_limits<juce::int64>::max()))
                {
                    const auto value = static_cast<juce::int64> (magnitude);
                    const auto signedValue = negative ? -value : value;

                    // Magnitudes below 2^31 become int. So 2147483647 is an int, while 2147483648
                    // and -2147483648 become int64.
                    if ((value >> 31) == 0)
                        return static_cast<int> (signedValue);

                    return signedValue;
                }
            }

            double value = 0.0;
            // The double is read from numberStart, so it includes the '-'. Overflow such as
            // "1e999" fails with "Number out of range", as does any result that is not finite.
            const auto parsed = std::from_chars (numberStart, pos, value);

            if (parsed.ec != std::errc() || parsed.ptr != pos || ! std::isfinite (value))
                failAt ("Number out of range", numberStart);

            return value;
        }

        void skipDigits()
        {
            const auto* digitsStart = pos;

            while (! atEnd() && *pos >= '0' && *pos <= '9')
                ++pos;

            if (pos == digitsStart)
                fail ("Syntax error in number");
        }
    };
}

juce::Result JsonReader::parse (const char* utf8, size_t numBytes, juce::var& result)
{
    // The result is reset first, so a failure leaves a void var.
    result = juce::var();

    // A null pointer is treated as empty text: success with a void var.
    if (utf8 == nullptr)
        return juce::Result::ok();

    Parser parser (utf8, utf8 + numBytes);

    try
    {
        result = parser.parseDocument();
    }
    catch (const ParseError& error)
    {
        // describe needs the parser's start and limit, which are still in scope here.
        return juce::Result::fail (parser.describe (error));
    }

    return juce::Result::ok();
}

juce::Result JsonReader::parse (const juce::String& text, juce::var& result)
{
    // Text loaded from a file keeps its bytes as they were, malformed UTF-8
    // included; getNumBytesAsUTF8 counts them re-encoded, which can run past
    // the end. A String holds no zero byte, so its raw length is exact.
    const auto* bytes = text.toRawUTF8();
    return parse (bytes, std::strlen (bytes), result);
}

// Doubles, int64 values and strings are clamped to the int range: 3e9 gives INT_MAX, and NaN fails
// both comparisons and gives INT_MIN. Other types use the var's own conversion.
int JsonReader::toInt (const juce::var& value)
{
    if (! (value.isDouble() || value.isInt64() || value.isString()))
        return static_cast<int> (value);

    const auto number = static_cast<double> (value);

    if (! (number > static_cast<double> (std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();

    if (! (number < static_cast<double> (std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();

    // The conversion truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int> (number);
}

juce::var JsonReader::parse (const juce::String& text)
{
    juce::var result;
    // The error message is dropped: a failure gives a void var, the same as empty text.
    return parse (text, result).wasOk() ? result : juce::var();
}

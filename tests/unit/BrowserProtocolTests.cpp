/*
 * Tests a line-based message protocol. encode turns a message name and its text fields into one
 * newline-ended line, decode reads such a line back, and takeMessages pulls whole lines out of a
 * buffer that grows between reads. Round trips cover no fields, empty fields, control characters,
 * backslashes and UTF-8 bytes, and other cases cover broken lines and partial reads.
 */
#include "browser/BrowserProtocol.h"

#include <gtest/gtest.h>

namespace bp = browser_protocol;

namespace
{
    // One parameter: a label that also names the generated test, and the message to send through a
    // round trip.
    struct RoundTrip
    {
        const char* label;
        bp::Message message;
    };

    class BrowserProtocolRoundTrip : public ::testing::TestWithParam<RoundTrip> {};
}

TEST_P (BrowserProtocolRoundTrip, EveryTextSurvivesOnOneLine)
{
    const auto& message = GetParam().message;
    const auto line = bp::encode (message);

    // Tabs, newlines and carriage returns inside fields must be escaped, so the only newline is
    // the last byte.
    ASSERT_EQ (line.back(), '\n');
    EXPECT_EQ (line.find ('\n'), line.size() - 1) << "a field broke the line";
    EXPECT_EQ (line.find ('\r'), std::string::npos);

    // The trailing newline is cut off first, because decode takes a line without it.
    const auto decoded = bp::decode (std::string_view (line).substr (0, line.size() - 1));
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (*decoded, message);
}

INSTANTIATE_TEST_SUITE_P (Messages, BrowserProtocolRoundTrip, ::testing::Values (
    RoundTrip { "NoFields",        { "back", {} } },
    RoundTrip { "EmptyField",      { "result", { "7", "1", "" } } },
    RoundTrip { "ControlChars",    { "title", { "a\tb\nc\rd\\e" } } },
    RoundTrip { "BackslashEscape", { "script", { "3", "x = '\\\\n' + \"\\t\";" } } },
    RoundTrip { "TrailingSlash",   { "title", { "ends with \\" } } },
    RoundTrip { "Utf8",            { "source", { "https://example.test/\xc3\xa9t\xc3\xa9?q=\xe2\x99\xab" } } }),
    [] (const ::testing::TestParamInfo<RoundTrip>& param) { return std::string (param.param.label); });

TEST (BrowserProtocol, DecodeRefusesBrokenLines)
{
    EXPECT_FALSE (bp::decode ("").has_value());
    EXPECT_FALSE (bp::decode ("\r").has_value());
    // A line that ends in a lone backslash holds an escape with nothing after it, so it is
    // refused.
    EXPECT_FALSE (bp::decode ("title\tdangling\\").has_value());

    // A trailing carriage return is dropped, so CRLF lines decode, yet a line made only of a
    // carriage return is still refused.
    const auto crlf = bp::decode ("completed\t1\r");
    ASSERT_TRUE (crlf.has_value());
    EXPECT_EQ (crlf->field (0), "1");
    EXPECT_EQ (crlf->field (5), "") << "a missing field reads as empty";
}

TEST (BrowserProtocol, TakeMessagesKeepsAPartialLineForTheNextRead)
{
    // The empty line between the messages yields no message, and the unfinished title stays in the
    // buffer.
    std::string buffer = "ready\t42\n\ntitle\tA";
    auto first = bp::takeMessages (buffer);

    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0], (bp::Message { "ready", { "42" } }));
    EXPECT_EQ (buffer, "title\tA");

    // The partial title is finished by this read, and its escaped \t decodes to a real tab in AB,
    // tab, C.
    buffer += "B\\tC\ncompleted\t0\n";
    auto second = bp::takeMessages (buffer);

    ASSERT_EQ (second.size(), 2u);
    EXPECT_EQ (second[0], (bp::Message { "title", { "AB\tC" } }));
    EXPECT_EQ (second[1], (bp::Message { "completed", { "0" } }));
    EXPECT_TRUE (buffer.empty());
}

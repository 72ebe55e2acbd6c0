// Lines from the browser helper (and, the same reader, lines to it): cut into
// messages, each of which must survive being written and read again. A script
// result's JSON becomes a media title the way the view takes it.
#include "browser/BrowserProtocol.h"
#include "browser/BrowserView.h"
#include "core/Utf8Text.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    std::string inbox (reinterpret_cast<const char*> (data), size);
    const auto messages = browser_protocol::takeMessages (inbox);

    fuzz_support::require (inbox.find ('\n') == std::string::npos, "only a partial line is left over");

    for (const auto& message : messages)
    {
        const auto line = browser_protocol::encode (message);
        const auto again = browser_protocol::decode (std::string_view (line).substr (0, line.size() - 1));
        fuzz_support::require (again.has_value() && *again == message, "a message survives a line", line);

        if (message.name == "result")
            BrowserView::titleFromScriptResult (message.field (1) == "1", Utf8Text::fromBytes (message.field (2).data(), message.field (2).size()), "fallback");
    }

    return 0;
}

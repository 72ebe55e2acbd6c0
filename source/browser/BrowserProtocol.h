#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/** The line protocol between a BrowserView and its browser helper program.

    One message per line: a name, then its fields, separated by tabs. Inside a
    field a backslash, tab, carriage return or line feed is written as a
    backslash escape, so any text (addresses, titles, scripts, results) fits on
    one line. Plain C++ only: the helper program shares this header and links
    no JUCE.

    View to helper:   navigate NAV URL | back NAV | forward NAV | reload NAV | quiet
                      | script ID SOURCE | decide ID allow|cancel | close
    Helper to view:   ready WINDOWID | error WHAT | source NAV URL | navigating ID URL
                      | newwindow URL | permission KIND | download URL
                      | completed NAV 1|0 | title TEXT | result ID 1|0 JSON

    NAV numbers the navigations that the view starts; a report carries the
    number of the last one the helper had been asked for, so that the view can
    tell the reports of a page it has since left. After "quiet", the loads
    begun so far report no outcome ("completed"); later ones do again.
*/
namespace browser_protocol
{
    struct Message
    {
        std::string name;
        std::vector<std::string> fields;

        const std::string& field (size_t index) const
        {
            static const std::string none;
            return index < fields.size() ? fields[index] : none;
        }

        bool operator== (const Message& other) const  { return name == other.name && fields == other.fields; }
    };

    inline void appendEscaped (std::string& out, std::string_view text)
    {
        for (auto c : text)
        {
            switch (c)
            {
                case '\\': out += "\\\\"; break;
                case '\t': out += "\\t";  break;
                case '\n': out += "\\n";  break;
                case '\r': out += "\\r";  break;
                default:   out += c;      break;
            }
        }
    }

    /** The message as one line, with its line feed. */
    inline std::string encode (const Message& message)
    {
        std::string line;
        appendEscaped (line, message.name);

        for (const auto& field : message.fields)
        {
            line += '\t';
            appendEscaped (line, field);
        }

        line += '\n';
        return line;
    }

    /** One line (without its line feed) back into a message; nothing for an
        empty line or one that ends inside an escape.
    */
    inline std::optional<Message> decode (std::string_view line)
    {
        if (! line.empty() && line.back() == '\r')
            line.remove_suffix (1);

        if (line.empty())
            return std::nullopt;

        std::vector<std::string> parts (1);

        for (size_t i = 0; i < line.size(); ++i)
        {
            const auto c = line[i];

            if (c == '\t')
            {
                parts.emplace_back();
            }
            else if (c == '\\')
            {
                if (++i == line.size())
                    return std::nullopt;

                switch (line[i])
                {
                    case 't': parts.back() += '\t'; break;
                    case 'n': parts.back() += '\n'; break;
                    case 'r': parts.back() += '\r'; break;
                    default:  parts.back() += line[i]; break;
                }
            }
            else
            {
                parts.back() += c;
            }
        }

        Message message;
        message.name = std::move (parts.front());
        message.fields.assign (std::make_move_iterator (parts.begin() + 1), std::make_move_iterator (parts.end()));
        return message;
    }

    /** Cuts complete lines off the front of a receive buffer, leaving any
        partial last line in it for the next read.
    */
    inline std::vector<Message> takeMessages (std::string& buffer)
    {
        std::vector<Message> messages;
        size_t start = 0;

        for (auto end = buffer.find ('\n'); end != std::string::npos; end = buffer.find ('\n', start))
        {
            if (auto message = decode (std::string_view (buffer).substr (start, end - start)))
                messages.push_back (std::move (*message));

            start = end + 1;
        }

        buffer.erase (0, start);
        return messages;
    }
}

// The ground the other tests stand on: they run where no host outside this
// machine can be reached (scripts/offline.sh, started by with-services.sh), so
// none of them can pass only because the outside world answered. These tests
// are the canary: they fail as soon as a test process could reach out.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
    /** A socket, closed with its object. */
    struct Socket
    {
        explicit Socket (int family, int type) : fd (::socket (family, type | SOCK_CLOEXEC, 0)) {}
        ~Socket()  { if (fd >= 0) ::close (fd); }

        const int fd;
    };

    /** Whether the system has a route to the address: connecting a datagram
        socket sends nothing, it only asks for one.
    */
    std::string routeTo (const char* address, int port)
    {
        sockaddr_storage storage {};
        socklen_t length = 0;
        auto family = AF_INET;

        if (auto* v4 = reinterpret_cast<sockaddr_in*> (&storage); ::inet_pton (AF_INET, address, &v4->sin_addr) == 1)
        {
            v4->sin_family = AF_INET;
            v4->sin_port = htons ((uint16_t) port);
            length = sizeof (sockaddr_in);
        }
        else
        {
            auto* v6 = reinterpret_cast<sockaddr_in6*> (&storage);
            family = AF_INET6;

            if (::inet_pton (AF_INET6, address, &v6->sin6_addr) != 1)
                return "not an address";

            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons ((uint16_t) port);
            length = sizeof (sockaddr_in6);
        }

        const Socket socket (family, SOCK_DGRAM);

        if (socket.fd < 0)
            return std::string ("no socket: ") + std::strerror (errno);

        if (::connect (socket.fd, reinterpret_cast<sockaddr*> (&storage), length) == 0)
            return "reachable";

        return std::strerror (errno);
    }

    /** The addresses a name resolves to, as text; none when it does not resolve. */
    std::vector<std::string> lookUp (const char* name)
    {
        addrinfo* found = nullptr;
        addrinfo hints {};
        hints.ai_socktype = SOCK_STREAM;
        std::vector<std::string> addresses;

        if (::getaddrinfo (name, "443", &hints, &found) != 0)
            return addresses;

        for (auto* entry = found; entry != nullptr; entry = entry->ai_next)
        {
            char text[INET6_ADDRSTRLEN] = {};
            const void* raw = entry->ai_family == AF_INET
                                ? static_cast<const void*> (&reinterpret_cast<sockaddr_in*> (entry->ai_addr)->sin_addr)
                                : static_cast<const void*> (&reinterpret_cast<sockaddr_in6*> (entry->ai_addr)->sin6_addr);
            addresses.push_back (::inet_ntop (entry->ai_family, raw, text, sizeof (text)) != nullptr ? text : "?");
        }

        ::freeaddrinfo (found);
        return addresses;
    }
}

TEST (TestEnvironment, TestsRunInANetworkNamespaceOfTheirOwn)
{
    const auto* offline = std::getenv ("KORVID_OFFLINE");
    EXPECT_STREQ (offline != nullptr ? offline : "(unset)", "namespace")
        << "run the tests through scripts/with-services.sh, on a machine that allows network namespaces";
}

TEST (TestEnvironment, NoAddressOutsideLoopbackCanBeReached)
{
    // Public, private, link-local and documentation ranges, both families: the
    // name server of the machine's own settings among them in any real setup.
    for (const auto* address : { "1.1.1.1", "8.8.8.8", "10.0.0.1", "172.16.0.1", "192.168.1.1", "169.254.1.1",
                                 "192.0.2.1", "2001:4860:4860::8888", "2001:db8::1", "fe80::1" })
        EXPECT_NE (routeTo (address, 53), "reachable") << address;

    // Names: an outside one finds nothing; those that korvid itself knows (its
    // first page, the search sites) answer with this machine.
    EXPECT_EQ (lookUp ("debian.org"), std::vector<std::string>()) << "a name outside this machine was looked up";

    for (const auto* name : { "www.google.com", "duckduckgo.com", "www.bing.com" })
        for (const auto& address : lookUp (name))
            EXPECT_TRUE (address == "127.0.0.1" || address == "::1") << name << " is " << address;
}

TEST (TestEnvironment, LoopbackStillAnswers)
{
    // The tests' own web server and sound servers live here.
    const Socket listener (AF_INET, SOCK_STREAM);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);

    ASSERT_EQ (::bind (listener.fd, reinterpret_cast<sockaddr*> (&address), length), 0) << std::strerror (errno);
    ASSERT_EQ (::listen (listener.fd, 1), 0);
    ASSERT_EQ (::getsockname (listener.fd, reinterpret_cast<sockaddr*> (&address), &length), 0);

    const Socket client (AF_INET, SOCK_STREAM);
    EXPECT_EQ (::connect (client.fd, reinterpret_cast<sockaddr*> (&address), length), 0) << std::strerror (errno);
    EXPECT_EQ (routeTo ("127.0.0.1", 53), "reachable");
    EXPECT_EQ (routeTo ("::1", 53), "reachable");
}

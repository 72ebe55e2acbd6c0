/*
 * Runs the browser helper as a child process joined by a Unix socket pair, all on the caller's
 * thread. start spawns it with the profile and cache folders as arguments and an environment
 * adjusted by setEnvironment. send writes whole protocol lines, and receive drains whatever is
 * waiting without blocking, adding an exit message once the helper's end closes. stop, which start
 * and the destructor also call, asks the helper to close and then reaps it.
 */
#include "browser/HelperProcessEngine.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
    /** The file actions of one spawn, released on every path. */
    struct SpawnActions
    {
        SpawnActions()   { posix_spawn_file_actions_init (&actions); }
        ~SpawnActions()  { posix_spawn_file_actions_destroy (&actions); }

        posix_spawn_file_actions_t actions;
    };
}

HelperProcessEngine::HelperProcessEngine (juce::File helperProgram)
    : program (std::move (helperProgram))
{
}

HelperProcessEngine::~HelperProcessEngine()
{
    stop();
}

juce::File HelperProcessEngine::findHelperProgram()
{
    const auto beside = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (programName);

    if (beside.existsAsFile())
        return beside;

   #if defined (KORVID_BROWSER_HOST_BUILD_PATH) && defined (KORVID_BUILD_ROOT)
    // Only code still inside its build folder (the tests) may use the helper
    // that was built there: an installed or copied korvid never starts a
    // program from somebody's build tree.
    const auto binary = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    if (binary.isAChildOf (juce::File (KORVID_BUILD_ROOT)))
        return juce::File (KORVID_BROWSER_HOST_BUILD_PATH);
   #endif

    // When neither helper exists, the missing path beside the binary is returned, so start names
    // that path in its failure.
    return beside;
}

juce::Result HelperProcessEngine::start (const juce::File& profileFolder, const juce::File& cacheFolder)
{
    stop();

    if (! program.existsAsFile())
        return juce::Result::fail ("The browser helper is missing: " + program.getFullPathName());

    int ends[2];

    // SOCK_CLOEXEC keeps both ends out of the child; only the dup2 copies, which do not carry the
    // flag, reach it.
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return juce::Result::fail ("Could not connect to the browser helper");

    // The child gets its end as standard input and output and no other
    // descriptor of ours (a plugin host may have many open).
    SpawnActions spawn;
    posix_spawn_file_actions_adddup2 (&spawn.actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&spawn.actions, ends[1], STDOUT_FILENO);
    // File actions run in order, so this closes descriptors from 3 upward after the two copies are
    // made.
    posix_spawn_file_actions_addclosefrom_np (&spawn.actions, STDERR_FILENO + 1);

    const auto path = program.getFullPathName().toStdString();
    const auto profile = profileFolder.getFullPathName().toStdString();
    const auto cache = cacheFolder.getFullPathName().toStdString();
    char* const argv[] = { const_cast<char*> (path.c_str()), const_cast<char*> (profile.c_str()),
                           const_cast<char*> (cache.c_str()), nullptr };

    auto variables = childEnvironment();
    std::vector<char*> envp;

    for (auto& v : variables)
        envp.push_back (v.data());

    envp.push_back (nullptr);

    pid_t child = 0;
    // The parent's copy of the child's end is closed whether or not the spawn worked, so the
    // socket reads as ended once no process holds that end.
    const auto spawned = ::posix_spawn (&child, path.c_str(), &spawn.actions, nullptr, argv, envp.data());
    ::close (ends[1]);

    if (spawned != 0)
    {
        ::close (ends[0]);
        return juce::Result::fail ("Could not run the browser helper: " + juce::String (std::strerror (spawned)));
    }

    socket = ends[0];
    pid = child;
    inbox.clear();
    return juce::Result::ok();
}

void HelperProcessEngine::setEnvironment (const juce::String& name, const juce::String& value)
{
    environment[name.toStdString()] = value.toStdString();
}

std::vector<std::string> HelperProcessEngine::childEnvironment() const
{
    std::vector<std::string> variables;

    for (auto** e = environ; *e != nullptr; ++e)
    {
        const std::string variable (*e);

        // An inherited variable is dropped when the text before its first '=' names an override:
        // setting FOO to 1 drops an inherited FOO=0 and appends FOO=1.
        if (environment.count (variable.substr (0, variable.find ('='))) == 0)
            variables.push_back (variable);
    }

    for (const auto& [name, value] : environment)
        variables.push_back (name + "=" + value);

    return variables;
}

bool HelperProcessEngine::send (const browser_protocol::Message& message)
{
    if (socket < 0)
        return false;

    const auto line = browser_protocol::encode (message);

    for (size_t written = 0; written < line.size();)
    {
        // MSG_NOSIGNAL makes a write to a helper that has gone fail with an error instead of
        // raising SIGPIPE.
        const auto count = ::send (socket, line.data() + written, line.size() - written, MSG_NOSIGNAL);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            return false;

        written += static_cast<size_t> (count);
    }

    return true;
}

std::vector<browser_protocol::Message> HelperProcessEngine::receive()
{
    if (socket < 0)
        return {};

    char buffer[16384];
    auto ended = false;

    for (;;)
    {
        const auto count = ::recv (socket, buffer, sizeof (buffer), MSG_DONTWAIT);

        if (count > 0)
        {
            inbox.append (buffer, static_cast<size_t> (count));
            continue;
        }

        if (count < 0 && errno == EINTR)
            continue;

        // Zero bytes means the helper closed its end; an error other than would-block also counts
        // as the end.
        ended = (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK));
        break;
    }

    // Complete lines are taken before closing, so messages the helper sent just before ending come
    // ahead of the exit message.
    auto messages = browser_protocol::takeMessages (inbox);

    if (ended)
    {
        // The helper closed its output: it is ending (or has ended) on its own.
        closeConnection();
        reap (closeGraceMilliseconds);
        messages.push_back ({ exitedMessage, {} });
    }

    return messages;
}

juce::uint32 HelperProcessEngine::getProcessId() const
{
    return static_cast<juce::uint32> (pid);
}

void HelperProcessEngine::stop()
{
    if (pid == 0)
        return;

    send ({ "close", {} });
    closeConnection();
    reap (closeGraceMilliseconds);
}

void HelperProcessEngine::closeConnection()
{
    if (socket >= 0)
        ::close (socket);

    socket = -1;
    inbox.clear();
}

void HelperProcessEngine::reap (int graceMilliseconds)
{
    if (pid == 0)
        return;

    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (graceMilliseconds);

    // WNOHANG gives 0 while the child runs, and the loop polls every 5 ms; past the deadline (1000
    // ms with closeGraceMilliseconds), the child is killed and waited for without a timeout.
    while (::waitpid (pid, nullptr, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // pid is cleared on every path, so later stop and reap calls return at once.
    pid = 0;
}

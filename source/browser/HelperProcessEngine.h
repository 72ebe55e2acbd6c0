#pragma once

#include "browser/BrowserEngine.h"

#include <map>
#include <string>
#include <vector>

/** The real engine: the korvid-browser-host program, one process per view,
    connected by a socket pair on its standard input and output. Everything runs
    on the caller's thread; receive() never blocks.
*/
class HelperProcessEngine final : public BrowserEngine
{
public:
    explicit HelperProcessEngine (juce::File helperProgram = findHelperProgram());
    ~HelperProcessEngine() override;

    juce::Result start (const juce::File& profileFolder, const juce::File& cacheFolder) override;
    bool send (const browser_protocol::Message& message) override;
    std::vector<browser_protocol::Message> receive() override;
    juce::uint32 getProcessId() const override;
    void stop() override;

    /** The helper beside the binary that holds this code (the standalone
        program or the plugin's library), else the one of a development build.
    */
    static juce::File findHelperProgram();

    /** Sets a variable for the helper and its web processes, started from now
        on, in place of this process's own value.
    */
    void setEnvironment (const juce::String& name, const juce::String& value);

    static constexpr const char* programName = "korvid-browser-host";
    static constexpr int closeGraceMilliseconds = 1000;

private:
    void closeConnection();
    void reap (int graceMilliseconds);
    std::vector<std::string> childEnvironment() const;

    juce::File program;
    int socket = -1;
    int pid = 0;
    std::string inbox;
    std::map<std::string, std::string> environment;

    JUCE_DECLARE_NON_COPYABLE (HelperProcessEngine)
};

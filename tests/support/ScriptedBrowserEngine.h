#pragma once

#include "browser/BrowserEngine.h"

#include <deque>
#include <memory>

namespace testing_support
{
    /** What a ScriptedBrowserEngine does and what it was told; the test keeps
        a shared copy while the view owns the engine.
    */
    struct EngineScript
    {
        bool startFails = false;
        juce::uint32 processId = 4242;
        std::deque<browser_protocol::Message> pending;   // delivered on the next receive
        std::vector<browser_protocol::Message> sent;
        std::vector<juce::File> startedWith;
        int stops = 0;
        bool running = false;

        void deliver (std::string name, std::vector<std::string> fields = {})
        {
            pending.push_back ({ std::move (name), std::move (fields) });
        }

        std::vector<browser_protocol::Message> sentNamed (const std::string& name) const
        {
            std::vector<browser_protocol::Message> found;

            for (const auto& message : sent)
                if (message.name == name)
                    found.push_back (message);

            return found;
        }
    };

    /** A stand-in for the browser helper that plays back what the test scripts,
        for the failures a real helper cannot be made to produce.
    */
    class ScriptedBrowserEngine final : public BrowserEngine
    {
    public:
        explicit ScriptedBrowserEngine (std::shared_ptr<EngineScript> s) : script (std::move (s)) {}

        juce::Result start (const juce::File& profileFolder, const juce::File&) override
        {
            script->startedWith.push_back (profileFolder);

            if (script->startFails)
                return juce::Result::fail ("scripted start failure");

            script->running = true;
            return juce::Result::ok();
        }

        bool send (const browser_protocol::Message& message) override
        {
            if (! script->running)
                return false;

            script->sent.push_back (message);
            return true;
        }

        std::vector<browser_protocol::Message> receive() override
        {
            std::vector<browser_protocol::Message> messages;

            while (script->running && ! script->pending.empty())
            {
                messages.push_back (std::move (script->pending.front()));
                script->pending.pop_front();
                script->running = messages.back().name != exitedMessage;
            }

            return messages;
        }

        juce::uint32 getProcessId() const override  { return script->running ? script->processId : 0; }

        void stop() override
        {
            ++script->stops;
            script->running = false;
        }

    private:
        std::shared_ptr<EngineScript> script;
    };
}

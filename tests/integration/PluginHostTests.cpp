/*
 * Hosts the built VST3 bundle in this process through JUCE's hosting classes and checks it as a
 * host would see it. The fixture loads exactly one plugin type from the bundle and makes an
 * instance. Each test then reads that instance's description and buses, checks it stays silent on
 * a note before any sample, or restores a state that names a sample. The two helpers wrap and
 * unwrap the JSON state in the VST3 component-state shape, so the test can poll what the plugin
 * saves.
 */
#include "support/TestFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
    // Builds what setStateInformation receives: a VST3PluginState element whose IComponent child
    // holds the text's UTF-8 bytes in JUCE base64, packed by copyXmlToBinary so getXmlFromBinary
    // can read it.
    juce::MemoryBlock wrapComponentState (const juce::String& text)
    {
        juce::XmlElement head ("VST3PluginState");
        head.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()).toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (head, result);
        return result;
    }

    // Undoes wrapComponentState on what the instance saves right now. It returns an empty string
    // when that blob isn't such XML or has no IComponent child, so a caller's contains check just
    // fails.
    juce::String componentState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock saved;
        instance.getStateInformation (saved);

        if (auto head = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize())))
            if (auto* component = head->getChildByName ("IComponent"))
            {
                juce::MemoryBlock bytes;
                bytes.fromBase64Encoding (component->getAllSubText());
                return bytes.toString();
            }

        return {};
    }
}

// Loads the built VST3 bundle the way a host does, through JUCE's own hosting
// classes, in this process.
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        formats.addFormat (std::make_unique<juce::VST3PluginFormat>().release());

        juce::OwnedArray<juce::PluginDescription> found;
        // The packaging test points this at a bundle installed from the package.
        const auto bundle = juce::SystemStats::getEnvironmentVariable ("KORVID_TEST_VST3_BUNDLE", KORVID_VST3_BUNDLE);
        formats.getFormat (0)->findAllTypesForFile (found, bundle);
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_EQ (found.size(), 1) << "no plugin in " << bundle;
        description = *found[0];

        juce::String error;
        // Made at 48 kHz with 512-sample blocks, the same figures the tests later pass to
        // prepareToPlay.
        instance = formats.createPluginInstance (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_F (HostedPlugin, ReportsAnInstrumentWithOneStereoOutput)
{
    EXPECT_EQ (description.name, "korvid");
    EXPECT_EQ (description.manufacturerName, "vorquist");
    EXPECT_EQ (description.version, "1.0.1");
    EXPECT_TRUE (description.isInstrument);

    EXPECT_EQ (instance->getName(), "korvid");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST_F (HostedPlugin, IsSilentWithoutASample)
{
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    instance->processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    instance->releaseResources();
}

TEST_F (HostedPlugin, SoundsOnANoteOnceASampleIsRestored)
{
    testing_support::TempFolder folder;
    const auto sample = folder.file ("Tone.wav");
    // The generator ignores its first argument, so every channel carries the same sine, peak 0.5,
    // advancing 0.05 rad a frame.
    testing_support::writeWav (sample, 48000.0, 2, 48000,
                               [] (int, juce::int64 frame) { return 0.5f * std::sin (0.05f * static_cast<float> (frame)); });

    // The host hands the plugin a saved state naming the sample (wrapped the way
    // JUCE's VST3 host keeps component states); the plugin's own timer loads it
    // on the message thread.
    const juce::String state = "{\"loop\":false,\"schema\":1,\"url\":\"\",\"folder\":\"\",\"sample\":"
                             + juce::JSON::toString (sample.getFullPathName()) + "}";
    const auto wrapped = wrapComponentState (state);
    instance->setStateInformation (wrapped.getData(), static_cast<int> (wrapped.getSize()));

    // Polls for the saved state to name the sample. That is up to 50 rounds of 50 ms on the
    // message loop, about 2.5 s, during which the plugin's timer can run.
    for (int i = 0; i < 50 && ! componentState (*instance).contains ("Tone.wav"); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    ASSERT_TRUE (componentState (*instance).contains ("Tone.wav")) << componentState (*instance);

    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    instance->processBlock (block, midi);
    juce::MidiBuffer none;
    // The checks below read the buffer left by this second call, which has no MIDI, so the note
    // from the previous block must still sound.
    instance->processBlock (block, none);
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.1f);
    EXPECT_GT (block.getMagnitude (1, 0, 512), 0.1f);
    instance->releaseResources();
}

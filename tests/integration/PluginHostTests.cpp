#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// Loads the built VST3 bundle the way a host does, through JUCE's own hosting
// classes, in this process.
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        formats.addFormat (std::make_unique<juce::VST3PluginFormat>().release());

        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, KORVID_VST3_BUNDLE);
        ASSERT_EQ (found.size(), 1) << "no plugin in " << KORVID_VST3_BUNDLE;
        description = *found[0];

        juce::String error;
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

#include "core/ClipState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
    constexpr double maxDecodeSeconds = 120.01;

    juce::Result refuseUnreadable()
    {
        return juce::Result::fail ("Choose readable audio up to 120 seconds long.");
    }

    int outputLengthFor (juce::int64 sourceFrames, double sourceRate)
    {
        const auto exact = static_cast<double> (sourceFrames * ClipFormat::sampleRate) / sourceRate;
        const auto rounded = std::round (exact);  // halves away from zero
        return static_cast<int> (juce::jlimit (1.0, static_cast<double> (ClipFormat::maxFrames), rounded));
    }
}

DecodedAudio readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return { refuseUnreadable(), {} };

    const auto rate = reader->sampleRate;
    const auto frames = reader->lengthInSamples;

    if (rate <= 0.0 || frames < 1 || static_cast<double> (frames) / rate > maxDecodeSeconds)
        return { refuseUnreadable(), {} };

    const auto sourceFrames = static_cast<int> (frames);
    const auto outFrames = outputLengthFor (frames, rate);

    // Two cleared frames past the end are what the interpolation reads there.
    juce::AudioBuffer<float> source (2, sourceFrames + 2);
    source.clear();

    if (! reader->read (&source, 0, sourceFrames, 0, true, true))
        return { juce::Result::fail ("Could not read sample audio."), {} };

    if (reader->numChannels == 1)
        source.copyFrom (1, 0, source, 0, 0, sourceFrames);

    auto result = std::make_shared<ClipBuffer> (ClipFormat::numChannels, outFrames);
    const auto ratio = rate / static_cast<double> (ClipFormat::sampleRate);

    for (int channel = 0; channel < ClipFormat::numChannels; ++channel)
    {
        const auto* in = source.getReadPointer (channel);
        auto* out = result->getWritePointer (channel);

        for (int j = 0; j < outFrames; ++j)
        {
            const auto pos = static_cast<double> (j) * ratio;
            const auto i = std::min (static_cast<int> (pos), sourceFrames);
            const auto frac = static_cast<float> (pos - static_cast<double> (i));
            out[j] = frac * in[i + 1] + (1.0f - frac) * in[i];
        }
    }

    return { juce::Result::ok(), std::move (result) };
}

void ClipState::setSelection (int a, int b)
{
    const auto length = getLength();
    const auto low = juce::jlimit (0, length, std::min (a, b));
    const auto high = juce::jlimit (0, length, std::max (a, b));
    selection = { low, std::max (low, high) };
}

juce::Result ClipState::loadFromFile (const juce::File& file)
{
    auto decoded = readAudioFile (file);

    if (decoded.result.failed())
        return decoded.result;

    buffer = std::move (decoded.buffer);
    selection = {};
    undoHistory.clear();
    redoHistory.clear();
    ++revision;
    return juce::Result::ok();
}

void ClipState::clear()
{
    buffer.reset();
    clipboard.reset();
    selection = {};
    undoHistory.clear();
    redoHistory.clear();
    ++revision;
}

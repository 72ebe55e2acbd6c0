#include "analysis/AnalysisSignal.h"

#include <soxr.h>

AnalysisSignal AnalysisSignal::fromBuffer (const juce::AudioBuffer<float>& audio, double audioRate)
{
    const auto frames = static_cast<size_t> (audio.getNumSamples());
    const auto channels = audio.getNumChannels();
    std::vector<float> mono (frames, 0.0f);

    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::addWithMultiply (mono.data(), audio.getReadPointer (channel),
                                                      1.0f / static_cast<float> (channels), static_cast<int> (frames));

    if (frames == 0 || juce::approximatelyEqual (audioRate, sampleRate))
        return fromSamples (std::move (mono));

    AnalysisSignal signal;
    signal.samples.resize (static_cast<size_t> (std::ceil (static_cast<double> (frames) * sampleRate / audioRate)) + 16);

    // Medium quality: a steep enough filter for analysis at a fraction of the high
    // quality's cost; its passband ends well above anything the stages look at.
    const auto quality = soxr_quality_spec (SOXR_MQ, 0);
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    size_t written = 0;
    const auto failure = soxr_oneshot (audioRate, sampleRate, 1, mono.data(), frames, nullptr,
                                       signal.samples.data(), signal.samples.size(), &written,
                                       &io, &quality, nullptr);

    signal.samples.resize (failure == nullptr ? written : 0);
    return signal;
}

AnalysisSignal AnalysisSignal::fromSamples (std::vector<float> monoAtAnalysisRate)
{
    AnalysisSignal signal;
    signal.samples = std::move (monoAtAnalysisRate);
    return signal;
}

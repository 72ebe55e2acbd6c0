#include "analysis/AnalysisSignal.h"

#include <soxr.h>

#include <memory>
#include <type_traits>

namespace
{
    // The channels are mixed a block at a time into the resampler, so no mono copy
    // of the whole sample is made: for two minutes that copy alone cost more
    // (in fresh pages of memory) than the resampling.
    constexpr int mixBlockFrames = 16384;

    struct ResamplerDeleter
    {
        void operator() (soxr_t resampler) const noexcept    { soxr_delete (resampler); }
    };

    using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, ResamplerDeleter>;

    void mixDown (const juce::AudioBuffer<float>& audio, int start, int frames, float* mono)
    {
        const auto channels = audio.getNumChannels();
        const auto share = 1.0f / static_cast<float> (channels);
        juce::FloatVectorOperations::clear (mono, frames);

        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::addWithMultiply (mono, audio.getReadPointer (channel, start), share, frames);
    }
}

AnalysisSignal AnalysisSignal::fromBuffer (const juce::AudioBuffer<float>& audio, double audioRate)
{
    const auto frames = audio.getNumSamples();

    if (frames == 0 || audio.getNumChannels() == 0 || juce::approximatelyEqual (audioRate, sampleRate))
    {
        std::vector<float> mono (static_cast<size_t> (frames));

        if (frames > 0 && audio.getNumChannels() > 0)
            mixDown (audio, 0, frames, mono.data());

        return fromSamples (std::move (mono));
    }

    // Medium quality: a steep enough filter for analysis at a fraction of the high
    // quality's cost; its passband ends well above anything the stages look at.
    const auto quality = soxr_quality_spec (SOXR_MQ, 0);
    const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_error_t failure = nullptr;
    const Resampler resampler (soxr_create (audioRate, sampleRate, 1, &failure, &io, &quality, nullptr));

    if (resampler == nullptr || failure != nullptr)
        return {};

    AnalysisSignal signal;
    signal.samples.resize (static_cast<size_t> (std::ceil (static_cast<double> (frames) * sampleRate / audioRate)) + 16);
    std::vector<float> mono (static_cast<size_t> (mixBlockFrames));
    size_t written = 0;

    const auto resample = [&] (const float* input, int count)
    {
        size_t made = 0;
        failure = soxr_process (resampler.get(), input, static_cast<size_t> (count), nullptr,
                                signal.samples.data() + written, signal.samples.size() - written, &made);
        written += made;
        return failure == nullptr ? made : size_t { 0 };
    };

    for (int start = 0; start < frames && failure == nullptr; start += mixBlockFrames)
    {
        const auto count = std::min (mixBlockFrames, frames - start);
        mixDown (audio, start, count, mono.data());
        resample (mono.data(), count);
    }

    // A null input flushes what the filter still holds.
    while (failure == nullptr && written < signal.samples.size() && resample (nullptr, 0) > 0)
    {
    }

    if (failure != nullptr)
        return {};

    signal.samples.resize (written);
    return signal;
}

AnalysisSignal AnalysisSignal::fromSamples (std::vector<float> monoAtAnalysisRate)
{
    AnalysisSignal signal;
    signal.samples = std::move (monoAtAnalysisRate);
    return signal;
}

#include "analysis/AnalysisSignal.h"

#include <soxr.h>

namespace
{
    /** Sums the channels, each at an equal share, into mono. */
    void mixDown (const float* const* channelData, int channels, int frames, float* mono)
    {
        const auto share = 1.0f / static_cast<float> (channels);
        juce::FloatVectorOperations::clear (mono, frames);

        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::addWithMultiply (mono, channelData[channel], share, frames);
    }
}

struct AnalysisSignal::Maker::Resampler
{
    explicit Resampler (double audioRate) : ratio (sampleRate / audioRate)
    {
        // Medium quality: a steep enough filter for analysis at a fraction of the high
        // quality's cost; its passband ends well above anything the stages look at.
        const auto quality = soxr_quality_spec (SOXR_MQ, 0);
        const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_error_t failure = nullptr;
        handle = soxr_create (audioRate, sampleRate, 1, &failure, &io, &quality, nullptr);

        if (failure != nullptr && handle != nullptr)
        {
            soxr_delete (handle);
            handle = nullptr;
        }
    }

    ~Resampler()
    {
        if (handle != nullptr)
            soxr_delete (handle);
    }

    /** Resamples the input (none: the end, flushing what the filter holds) onto
        the end of the output; false on failure.
    */
    bool process (const float* input, int count, std::vector<float>& output)
    {
        // Room for what this input gives, or for the filter's tail at the end;
        // whatever does not fit waits in soxr for the next call.
        const auto room = static_cast<size_t> (std::ceil (count * ratio)) + 1024;

        for (;;)
        {
            const auto written = output.size();
            output.resize (written + room);
            size_t made = 0;
            const auto failure = soxr_process (handle, input, static_cast<size_t> (count), nullptr,
                                               output.data() + written, output.size() - written, &made);
            output.resize (written + made);

            // At the end, soxr gives what it holds as long as there is room for it.
            if (failure != nullptr || input != nullptr || made == 0)
                return failure == nullptr;
        }
    }

    Resampler (const Resampler&) = delete;
    Resampler& operator= (const Resampler&) = delete;

    double ratio;
    soxr_t handle = nullptr;
};

AnalysisSignal::Maker::Maker (double audioRate, int channelCount, juce::int64 expectedFrames)
    : channels (channelCount)
{
    const auto resampled = ! juce::approximatelyEqual (audioRate, sampleRate);

    if (resampled)
    {
        resampler = std::make_unique<Resampler> (audioRate);
        failed = resampler->handle == nullptr;
    }

    // Reserved, not sized: the memory is touched once, as the signal is written.
    samples.reserve (static_cast<size_t> (std::ceil (static_cast<double> (expectedFrames) * (resampled ? sampleRate / audioRate : 1.0))) + 4096);
}

AnalysisSignal::Maker::~Maker() = default;

void AnalysisSignal::Maker::add (const float* const* channelData, int frames)
{
    if (failed || frames <= 0 || channels <= 0)
        return;

    if (resampler == nullptr)
    {
        samples.resize (samples.size() + static_cast<size_t> (frames));
        mixDown (channelData, channels, frames, samples.data() + samples.size() - static_cast<size_t> (frames));
        return;
    }

    mono.resize (static_cast<size_t> (frames));
    mixDown (channelData, channels, frames, mono.data());
    failed = ! resampler->process (mono.data(), frames, samples);
}

AnalysisSignal AnalysisSignal::Maker::finish()
{
    if (! failed && resampler != nullptr)
        failed = ! resampler->process (nullptr, 0, samples);

    return failed ? AnalysisSignal() : fromSamples (std::move (samples));
}

AnalysisSignal AnalysisSignal::fromBuffer (const juce::AudioBuffer<float>& audio, double audioRate)
{
    Maker maker (audioRate, audio.getNumChannels(), audio.getNumSamples());

    // In blocks, so no mono copy of the whole buffer is made: for two minutes that
    // copy alone cost more (in fresh pages of memory) than the resampling.
    constexpr int blockFrames = 16384;

    for (int start = 0; start < audio.getNumSamples(); start += blockFrames)
    {
        const auto count = std::min (blockFrames, audio.getNumSamples() - start);
        std::vector<const float*> channelData;

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            channelData.push_back (audio.getReadPointer (channel, start));

        maker.add (channelData.data(), count);
    }

    return maker.finish();
}

AnalysisSignal AnalysisSignal::fromSamples (std::vector<float> monoAtAnalysisRate)
{
    AnalysisSignal signal;
    signal.samples = std::move (monoAtAnalysisRate);
    return signal;
}

#include "analysis/Loudness.h"

#include "analysis/TruePeak.h"

#include <ebur128.h>

#include <memory>

namespace
{
    struct StateDeleter
    {
        void operator() (ebur128_state* state) const noexcept    { ebur128_destroy (&state); }
    };

    using MeterState = std::unique_ptr<ebur128_state, StateDeleter>;

    constexpr double gatingBlockSeconds = 0.4;
    constexpr int chunkFrames = 4096;

    std::optional<double> ifFinite (double value)
    {
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    }

    /** Feeds the buffer as interleaved stereo, doubling a mono channel. */
    bool addAudio (ebur128_state* state, const juce::AudioBuffer<float>& audio)
    {
        const auto frames = audio.getNumSamples();
        const auto* left = audio.getReadPointer (0);
        const auto* right = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0);
        std::vector<float> interleaved (2 * chunkFrames);

        for (int start = 0; start < frames; start += chunkFrames)
        {
            const auto count = std::min (chunkFrames, frames - start);

            for (int i = 0; i < count; ++i)
            {
                interleaved[static_cast<size_t> (2 * i)] = left[start + i];
                interleaved[static_cast<size_t> (2 * i + 1)] = right[start + i];
            }

            if (ebur128_add_frames_float (state, interleaved.data(), static_cast<size_t> (count)) != EBUR128_SUCCESS)
                return false;
        }

        return true;
    }
}

namespace
{
    /** A meter fed with the whole buffer, or none when the buffer cannot be measured. */
    MeterState meterFor (const juce::AudioBuffer<float>& audio, double sampleRate, int mode)
    {
        if (audio.getNumSamples() == 0 || audio.getNumChannels() == 0 || sampleRate < 8000.0)
            return {};

        MeterState state (ebur128_init (2, static_cast<unsigned long> (std::lround (sampleRate)), mode));

        if (state == nullptr || ! addAudio (state.get(), audio))
            return {};

        return state;
    }

    std::optional<double> integratedOf (ebur128_state* state, double seconds)
    {
        double value = 0.0;

        // The meter's window (400 ms at least) holds all of a short sample.
        if (seconds < gatingBlockSeconds)
        {
            const auto wholeLengthMs = static_cast<unsigned long> (std::ceil (seconds * 1000.0));
            return ebur128_loudness_window (state, wholeLengthMs, &value) == EBUR128_SUCCESS ? ifFinite (value) : std::nullopt;
        }

        return ebur128_loudness_global (state, &value) == EBUR128_SUCCESS ? ifFinite (value) : std::nullopt;
    }
}

std::optional<double> Loudness::integrated (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto state = meterFor (audio, sampleRate, EBUR128_MODE_I);
    return state != nullptr ? integratedOf (state.get(), audio.getNumSamples() / sampleRate) : std::nullopt;
}

Loudness Loudness::measure (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    Loudness result;
    const auto state = meterFor (audio, sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA);

    if (state == nullptr)
        return result;

    result.integratedLufs = integratedOf (state.get(), audio.getNumSamples() / sampleRate);
    double value = 0.0;

    if (ebur128_loudness_range (state.get(), &value) == EBUR128_SUCCESS && std::isfinite (value))
        result.rangeLu = value;

    // libebur128 oversamples every frame for its true peak, most of the analysis's
    // time; ours oversamples only where a larger peak could be.
    const auto peak = TruePeak::measure (audio, sampleRate);

    if (peak > 0.0)
        result.truePeakDbtp = 20.0 * std::log10 (peak);

    return result;
}

#include "analysis/LoudnessMeter.h"

namespace
{
    constexpr double gatingBlockSeconds = 0.4;
    constexpr int chunkFrames = 4096;

    std::optional<double> ifFinite (double value)
    {
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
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

void LoudnessMeter::StateDeleter::operator() (ebur128_state* meterState) const noexcept
{
    ebur128_destroy (&meterState);
}

LoudnessMeter::LoudnessMeter (double rate, int channelCount, Measures measures)
    : sampleRate (rate), channels (channelCount)
{
    if (channels <= 0 || sampleRate < 8000.0)
        return;

    // A mono sample is measured as the stereo sample with the same signal in
    // both, which is how it sounds on a stereo track. libebur128's dual mono is
    // exactly that: the one channel's energy counted twice, the same to the bit
    // as two equal channels, for half the filtering and summing.
    const auto mode = measures == Measures::everything ? EBUR128_MODE_I | EBUR128_MODE_LRA : EBUR128_MODE_I;
    const auto mono = channels == 1;
    state.reset (ebur128_init (mono ? 1 : 2, static_cast<unsigned long> (std::lround (sampleRate)), mode));

    if (state != nullptr && mono && ebur128_set_channel (state.get(), 0, EBUR128_DUAL_MONO) != EBUR128_SUCCESS)
        state.reset();

    if (measures == Measures::everything)
        truePeak = std::make_unique<TruePeakMeter> (sampleRate, channels);

    if (! mono)
        interleaved.resize (2 * chunkFrames);
}

LoudnessMeter::~LoudnessMeter() = default;

const float* LoudnessMeter::interleave (const float* left, const float* right, int count)
{
    for (int i = 0; i < count; ++i)
    {
        interleaved[static_cast<size_t> (2 * i)] = left[i];
        interleaved[static_cast<size_t> (2 * i + 1)] = right[i];
    }

    return interleaved.data();
}

void LoudnessMeter::add (const float* const* channelData, int count)
{
    if (state == nullptr || failed || count <= 0)
        return;

    const auto* left = channelData[0];
    const auto* right = channelData[channels > 1 ? 1 : 0];

    for (int start = 0; start < count; start += chunkFrames)
    {
        const auto chunk = std::min (chunkFrames, count - start);
        const auto* toAdd = channels == 1 ? left + start : interleave (left + start, right + start, chunk);

        if (ebur128_add_frames_float (state.get(), toAdd, static_cast<size_t> (chunk)) != EBUR128_SUCCESS)
        {
            failed = true;
            return;
        }
    }

    if (truePeak != nullptr)
        truePeak->add (channelData, count);

    frames += count;
}

Loudness LoudnessMeter::finish()
{
    Loudness result;

    if (state == nullptr || failed || frames == 0)
        return result;

    result.integratedLufs = integratedOf (state.get(), static_cast<double> (frames) / sampleRate);
    double value = 0.0;

    if (ebur128_loudness_range (state.get(), &value) == EBUR128_SUCCESS && std::isfinite (value))
        result.rangeLu = value;

    if (truePeak != nullptr)
    {
        // libebur128 oversamples every frame for its true peak, most of the
        // analysis's time; ours oversamples only where a larger peak could be.
        const auto peak = truePeak->finish();

        if (peak > 0.0)
            result.truePeakDbtp = 20.0 * std::log10 (peak);
    }

    return result;
}

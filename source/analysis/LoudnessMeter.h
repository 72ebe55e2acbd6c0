#pragma once

#include "analysis/Loudness.h"
#include "analysis/TruePeakMeter.h"

#include <ebur128.h>

#include <memory>

/** Measures a sample's Loudness from blocks of its audio as they are decoded,
    through libebur128 and a TruePeakMeter.
*/
class LoudnessMeter
{
public:
    enum class Measures
    {
        integratedOnly,     // without the cost of the range and the true peak
        everything
    };

    LoudnessMeter (double sampleRate, int channels, Measures measures);
    ~LoudnessMeter();

    /** Adds the next frames of every channel. */
    void add (const float* const* channelData, int frames);

    /** The loudness of everything added; the meter takes nothing more after it. */
    Loudness finish();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

private:
    struct StateDeleter
    {
        void operator() (ebur128_state* state) const noexcept;
    };

    /** Two channels' next frames in libebur128's order, in the meter's own buffer. */
    const float* interleave (const float* left, const float* right, int count);

    double sampleRate;
    int channels;
    std::unique_ptr<ebur128_state, StateDeleter> state;
    std::unique_ptr<TruePeakMeter> truePeak;
    std::vector<float> interleaved;
    juce::int64 frames = 0;
    bool failed = false;
};

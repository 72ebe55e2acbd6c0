#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The true peak of a sample (ITU-R BS.1770), measured from blocks of its audio
    as they are decoded: the largest magnitude of its channels oversampled four
    times (twice from 96 kHz, not at all from 192 kHz), as a linear factor.

    Only the short pieces that could hold a larger peak than the one found so
    far are oversampled: a piece's interpolated values are bounded by its largest
    sample times the filter's gain, and every block's own samples count before
    its pieces are weighed, so most of a sample is never interpolated and the
    answer is the same as interpolating all of it, whatever the blocks.
*/
class TruePeakMeter
{
public:
    enum class Oversampling
    {
        whereAPeakCouldBe,
        everywhere          // the same answer at many times the cost: for checking the other
    };

    TruePeakMeter (double sampleRate, int channels, Oversampling oversampling = Oversampling::whereAPeakCouldBe);

    /** Adds the next frames of every channel. */
    void add (const float* const* channelData, int frames);

    /** The true peak of everything added; the meter takes nothing more after it. */
    double finish();

private:
    void measureReadyStretches (bool atEnd);
    void measureStretch (int channel, int offset, int count);

    int factor;
    Oversampling oversampling;
    std::vector<std::vector<float>> pending;   // per channel: the frames from first - margin on
    juce::int64 first = 0;                     // the first frame not yet measured
    juce::int64 added = 0;
    float peak = 0.0f;
    std::vector<float> scratch;
};

#pragma once

#include "analysis/AnalysisSignal.h"

#include <optional>
#include <vector>

/** Tempo and shape of a sample: whether it is a one-shot (a single hit or
    sound) or rhythmic material, and for the latter its tempo.

    qm-dsp's tempo tracker finds the beat (it avoids most half and double
    misreadings, and needs about 7 s of audio); the tempo is then fitted to all
    of the beats it placed, which is far finer than the tracker's own tempo
    grid. A short loop is repeated end to end up to the length the tracker
    needs, and a loop whose length is a whole number of bars at that tempo
    takes the tempo that makes it exactly so, since loops are cut to bars.
*/
class TempoEstimator
{
public:
    struct Result
    {
        bool isOneShot = false;
        std::optional<double> bpm;
        double confidence = 0.0;    // 0 to 1
        int onsets = 0;
    };

    /** seconds is the sample's exact length (the resampled signal may differ by a frame). */
    static Result estimate (const AnalysisSignal& signal, double seconds);

    /** The onset strength of each hop of a signal: qm-dsp's complex spectral difference. */
    static std::vector<double> onsetFunction (const std::vector<float>& samples);

    static constexpr int hopSize = 256;             // about 11.6 ms at the analysis rate
    static constexpr int frameSize = 2 * hopSize;   // a power of two: other sizes are ten times slower
    static constexpr double shortestLoopSeconds = 0.75;
    static constexpr int fewestLoopOnsets = 3;
    static constexpr double shortestTrackedSeconds = 16.0;
};

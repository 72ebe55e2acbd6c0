#pragma once

#include "analysis/AnalysisSignal.h"

#include <array>
#include <optional>
#include <vector>

/** The musical key of a sample (tonic and mode), and its tuning.

    Both come from one pass over the spectral peaks of the sample: first the
    tuning, as the peaks' common offset from the equal-tempered grid of A = 440 Hz,
    then a pitch-class profile of the peaks on the grid moved by that offset,
    matched against the Krumhansl-Kessler profiles of the 24 keys. Measuring the
    tuning first is what keeps a sample detuned by 15 to 30 cents from falling
    between the pitch classes.
*/
class KeyEstimator
{
public:
    struct Result
    {
        std::optional<int> tonic;      // 0 (C) to 11 (B)
        bool minor = false;
        double confidence = 0.0;       // 0 to 1
        double tuningCents = 0.0;      // -50 to +50
    };

    static Result estimate (const AnalysisSignal& signal);

    /** A spectral peak: frequency in Hz and magnitude. */
    struct Peak
    {
        double hz = 0.0;
        double magnitude = 0.0;
    };

    /** The peaks of spread-out frames of the signal, between 60 Hz and 4 kHz. */
    static std::vector<Peak> findPeaks (const std::vector<float>& samples);

    /** The magnitude-weighted circular mean of the peaks' offsets from their nearest
        semitone of A = 440 Hz, in cents.
    */
    static double tuningCents (const std::vector<Peak>& peaks);

    /** The peaks' magnitudes summed by pitch class (0 = C) on a grid moved by the tuning. */
    static std::array<double, 12> pitchClassProfile (const std::vector<Peak>& peaks, double tuningCents);
};

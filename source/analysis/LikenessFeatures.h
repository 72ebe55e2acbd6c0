#pragma once

#include "analysis/AnalysisSignal.h"

#include <vector>

/** A short vector that places a sample among others by how it sounds, so that
    "more like this" can rank a folder: the mean and spread of its MFCCs (the
    spectral envelope, through aubio), a few spectral descriptors and the pitch
    of its strongest partial, over the frames where it is audible. It leaves out
    what a copy of the same sound at another level, trimmed or with a little
    noise would change: the level itself, the silences and the quietest frames.

    Each part is scaled to units of a like size; a folder then weighs each
    feature by how much it varies there, so that in a folder of kicks the
    small differences between kicks decide.
*/
class LikenessFeatures
{
public:
    static constexpr int coefficients = 12;        // MFCC 1 to 12; 0 is the level
    static constexpr int size = 2 * coefficients + 6;

    /** The feature vector of a signal; empty for silence. */
    static std::vector<float> compute (const AnalysisSignal& signal);

    /** Weights for distance within a folder: one over each feature's standard
        deviation across the folder's vectors. Empty (all alike) for fewer than two.
    */
    static std::vector<float> weightsOver (const std::vector<std::vector<float>>& folder);

    /** Distance between two feature vectors, each feature times its weight (all 1
        without weights); infinite when either vector is empty or they come from
        different versions of the analysis.
    */
    static double distance (const std::vector<float>& a, const std::vector<float>& b,
                            const std::vector<float>& weights = {});
};

#pragma once

#include "analysis/AnalysisSignal.h"

#include <vector>

/** A short vector that places a sample among others by how it sounds, so that
    "more like this" can rank a folder: the mean and spread of its MFCCs (the
    spectral envelope, through aubio) a few spectral descriptors and
    the pitch of its strongest partial, over the
    frames where it is audible. It leaves out what a copy of the same sound at
    another level or length would change: the level itself and the silences.

    Each part is scaled so that plain Euclidean distance weighs them alike.
*/
class LikenessFeatures
{
public:
    static constexpr int coefficients = 12;        // MFCC 1 to 12; 0 is the level
    static constexpr int size = 2 * coefficients + 6;

    /** The feature vector of a signal; empty for silence. */
    static std::vector<float> compute (const AnalysisSignal& signal);

    /** Distance between two feature vectors; infinite when either is empty or they
        come from different versions of the analysis.
    */
    static double distance (const std::vector<float>& a, const std::vector<float>& b);
};

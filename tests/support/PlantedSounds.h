#pragma once

#include "analysis/LikenessFeatures.h"
#include "analysis/SoundAnalysis.h"

#include <optional>
#include <vector>

namespace testing_support
{
    /** A sample whose analysis a test writes into the catalog as the analyser would. */
    struct PlantedSound
    {
        const char* title;
        std::optional<double> bpm;
        int key;              // key code, -1 none
        double lufs;
        bool oneShot;
        double seconds;
        float likeness;       // where it lies on one axis of the likeness space

        SoundAnalysis analysis() const
        {
            SoundAnalysis result;
            result.seconds = seconds;
            result.isOneShot = oneShot;
            result.bpm = bpm;

            if (key >= 0)
            {
                result.keyTonic = key % 12;
                result.keyMinor = key >= 12;
            }

            result.integratedLufs = lufs;
            result.likeness.assign (static_cast<size_t> (LikenessFeatures::size), 0.0f);
            result.likeness[0] = likeness;
            return result;
        }
    };

    /** Six sounds that every order and filter by sound tells apart, oldest first.
        Keys: 0 C, 7 G, 9 A, 21 Am, 14 Dm. loop 90's nearest are loop 62, then loop 126.
    */
    inline const std::vector<PlantedSound>& plantedSounds()
    {
        static const std::vector<PlantedSound> sounds {
            { "kick",     std::nullopt, -1, -8.0,  true,  0.4,  9.0f },
            { "loop 90",  90.0,          0, -14.0, false, 8.0,  1.0f },
            { "loop 124", 124.0,         7, -12.0, false, 7.7,  5.0f },
            { "loop 126", 126.0,        21, -20.0, false, 7.6,  1.2f },
            { "loop 62",  62.0,          9, -16.0, false, 15.5, 1.1f },
            { "pad",      70.0,         14, -24.0, false, 13.7, 6.0f },
        };

        return sounds;
    }
}

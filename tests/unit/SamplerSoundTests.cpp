/*
 * Checks that Sampler::setSound destroys the previous sound while the synthesiser lock is free,
 * whether the sound is replaced by another one or by nothing. ProbeSound's destructor tries that
 * lock from a second thread and stores whether it could be taken.
 */
#include "core/Sampler.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

namespace
{
    struct LockProbingSampler : Sampler
    {
        // Exposes juce::Synthesiser's protected lock member so the probe can try it.
        const juce::CriticalSection& synthesiserLock() const noexcept  { return lock; }
    };

    /** Records, when it is destroyed, whether another thread (the audio thread,
        say) could have taken the synthesiser's lock at that moment.
    */
    struct ProbeSound : juce::SynthesiserSound
    {
        ProbeSound (const LockProbingSampler& s, std::optional<bool>& free) : sampler (s), lockWasFree (free) {}

        ~ProbeSound() override
        {
            // Tries from a separate thread because a CriticalSection is recursive: the destroying
            // thread could take it even while already holding it.
            lockWasFree = std::async (std::launch::async, [this]
            {
                const juce::ScopedTryLock attempt (sampler.synthesiserLock());
                return attempt.isLocked();
            }).get();
        }

        bool appliesToNote (int) override     { return true; }
        bool appliesToChannel (int) override  { return true; }

        const LockProbingSampler& sampler;
        std::optional<bool>& lockWasFree;
    };
}

TEST (SamplerSound, TheOldSoundIsFreedOutsideTheSynthesiserLock)
{
    for (const auto replaceWithNothing : { false, true })
    {
        LockProbingSampler sampler;
        std::optional<bool> lockWasFree;
        sampler.setSound (std::make_unique<ProbeSound> (sampler, lockWasFree).release());

        std::optional<bool> unused;
        // The second probe reports into unused, so only the first sound's destruction is checked.
        sampler.setSound (replaceWithNothing ? nullptr : std::make_unique<ProbeSound> (sampler, unused).release());

        // The first sound must already be destroyed at this point.
        ASSERT_TRUE (lockWasFree.has_value()) << "the old sound is gone";
        EXPECT_TRUE (*lockWasFree);
        // Releases the remaining sound while the optionals it refers to are still alive.
        sampler.setSound (nullptr);
    }
}

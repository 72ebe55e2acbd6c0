// The plugin state a host hands back: validated and stored on the host's
// thread. Whatever it leaves behind, the state saved from it must restore to
// the very same state.
#include "plugin/KorvidProcessor.h"
#include "FuzzSupport.h"

namespace
{
    juce::MemoryBlock savedState (KorvidProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& processor = fuzz_support::processor();

    processor.setStateInformation (data, static_cast<int> (std::min<size_t> (size, 1 << 30)));

    const auto first = savedState (processor);
    processor.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
    const auto second = savedState (processor);

    fuzz_support::require (first == second, "a saved state restores to itself",
                           first.toString() + "\n---\n" + second.toString());
    return 0;
}

#pragma once

#include "plugin/KorvidProcessor.h"

namespace testing_support
{
    /** The state a host would save, as text. */
    inline juce::String stateText (KorvidProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block.toString();
    }

    /** Hands the text to the processor as a host hands back a saved state. */
    inline void restore (KorvidProcessor& processor, const juce::String& text)
    {
        processor.setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
    }
}

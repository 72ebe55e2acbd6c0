#pragma once

#include <juce_graphics/juce_graphics.h>

namespace testing_support
{
    /** Writes text and gives the file a modification time no earlier write had, so a
        change is seen even when two writes fall into the same millisecond.
    */
    void writeStamped (const juce::File& file, const juce::String& text);

    /** Same for raw bytes. */
    void writeStamped (const juce::File& file, const juce::MemoryBlock& bytes);

    enum class PictureFormat { png, jpeg };

    /** An encoded picture of one colour. */
    juce::MemoryBlock encodePicture (const juce::Image& image, PictureFormat format = PictureFormat::png);

    juce::Image solidImage (int width, int height, juce::Colour colour);

    /** Writes a one-colour picture (stamped as above). */
    void writePicture (const juce::File& file, int width, int height, juce::Colour colour,
                       PictureFormat format = PictureFormat::png);
}

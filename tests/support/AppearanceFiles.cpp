/*
 * Test helpers that write text, raw bytes or a one-colour encoded picture to a file. After each
 * write, the helper stamps the file with a modification time one second later than the previous
 * stamp.
 */
#include "support/AppearanceFiles.h"

namespace testing_support
{
    namespace
    {
        void stamp (const juce::File& file)
        {
            // Far enough in the past that no real write can collide with it.
            static juce::int64 next = juce::Time::getCurrentTime().toMilliseconds() - 86400000;
            // The static value is shared across all files. The first stamp lands one second after
            // the point one day before the first call, and each later stamp is one second after
            // the one before.
            next += 1000;
            file.setLastModificationTime (juce::Time (next));
        }
    }

    void writeStamped (const juce::File& file, const juce::String& text)
    {
        // Missing parent folders are created first, so writing to a fresh path can succeed.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, "\n");
        stamp (file);
    }

    void writeStamped (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        stamp (file);
    }

    juce::Image solidImage (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), colour);
        return image;
    }

    juce::MemoryBlock encodePicture (const juce::Image& image, PictureFormat format)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpeg;
        // Chooses PNG unless jpeg is asked for. Both encoders are locals, and the result is taken
        // out of the stream by value before they go.
        juce::ImageFileFormat& writer = format == PictureFormat::png ? static_cast<juce::ImageFileFormat&> (png)
                                                                     : static_cast<juce::ImageFileFormat&> (jpeg);
        writer.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    void writePicture (const juce::File& file, int width, int height, juce::Colour colour, PictureFormat format)
    {
        writeStamped (file, encodePicture (solidImage (width, height, colour), format));
    }
}

/*
 * Helpers for tests that check what a component drew. They render it in software, keep the picture
 * as a PNG under the build folder, read its text with the tesseract program, or count pixels near
 * a colour. Pixel areas given to countPixelsNear are in the rendered image's pixels, so any scale
 * used when rendering applies to them.
 */
#include "Screenshots.h"

#include <cstdlib>

namespace testing_support
{
    juce::Image renderInSoftware (juce::Component& component, float scale)
    {
        // The image starts cleared and is sized by the scale: a 200 × 100 component at scale 3
        // gives 600 × 300 pixels.
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                           juce::roundToInt ((float) component.getHeight() * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
        return image;
    }

    juce::File screenshotFolder()
    {
        return juce::File (KORVID_BUILD_DIR).getChildFile ("screenshots");
    }

    juce::File saveScreenshot (const juce::Image& image, const juce::String& name)
    {
        const auto file = screenshotFolder().getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        // JUCE's file output stream writes after any existing content, so the old picture is
        // removed first rather than having the PNG appended to it.
        file.deleteFile();

        if (auto stream = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (image, *stream);

        return file;
    }

    juce::String readText (const juce::Image& image)
    {
        const auto picture = juce::File::createTempFile (".png");

        if (auto stream = picture.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (image, *stream);

        juce::ChildProcess reader;
        juce::String text;

        // The output name "-" makes tesseract print to standard output; if the program cannot
        // start, the text stays empty.
        if (reader.start (juce::StringArray { "tesseract", picture.getFullPathName(), "-" }, juce::ChildProcess::wantStdOut))
            text = reader.readAllProcessOutput();

        picture.deleteFile();
        // Splitting on whitespace and joining with single spaces puts tesseract's lines and gaps
        // onto one line.
        auto words = juce::StringArray::fromTokens (text, " \t\r\n\f", "");
        words.removeEmptyStrings();
        return words.joinIntoString (" ");
    }

    bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (coloursNear (image.getPixelAt (x, y), colour, tolerance))
                    ++count;

        return count;
    }
}

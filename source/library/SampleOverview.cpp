/*
 * Draws a sample's min/max overview as one vertical line per pixel column inside a rounded panel,
 * or a centred message when there is no waveform. setOverview clears the message and setMessage
 * clears the overview, so the two never show together.
 */
#include "library/SampleOverview.h"

namespace
{
    // The waveform editor's colours before an appearance is applied.
    const juce::Colour panelColour { 0xff0a1412 };
    const juce::Colour waveColour { 0xff7ce5b8 };
    const juce::Colour gridColour { 0xff233a31 };
    const juce::Colour mutedColour { 0xff91ab9d };
}

SampleOverview::SampleOverview()
{
    setComponentID ("library-overview");
    // Clicks pass through to whatever lies beneath, since the overview only displays.
    setInterceptsMouseClicks (false, false);
}

void SampleOverview::setOverview (AuditionLoader::Overview overviewToShow)
{
    overview = std::move (overviewToShow);
    message.clear();
    repaint();
}

void SampleOverview::setMessage (const juce::String& text)
{
    overview = {};
    message = text;
    repaint();
}

void SampleOverview::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (panelColour);
    g.fillRoundedRectangle (bounds, 6.0f);

    const auto area = getLocalBounds().reduced (6, 4);
    const auto centre = (float) area.getCentreY();
    // A full-scale peak of 1 reaches 46% of the inset height from the centre, leaving a small
    // margin top and bottom.
    const auto scale = 0.46f * (float) area.getHeight();

    g.setColour (gridColour);
    g.drawHorizontalLine (juce::roundToInt (centre), (float) area.getX(), (float) area.getRight());

    if (overview.minima.empty())
    {
        g.setColour (mutedColour);
        g.setFont (12.0f);
        g.drawText (message, area, juce::Justification::centred, true);
        return;
    }

    g.setColour (waveColour);
    const auto columns = (int) overview.minima.size();

    for (int x = 0; x < area.getWidth(); ++x)
    {
        // Pixel x covers overview columns [first, end): with 400 columns over 200 pixels, x = 3
        // covers 6 and 7; with fewer columns than pixels, end is raised to first + 1 so each pixel
        // still reads one column.
        const auto first = x * columns / area.getWidth();
        const auto end = juce::jmax (first + 1, (x + 1) * columns / area.getWidth());
        // Starting at zero makes every line touch the centre line, even when a column lies wholly
        // above or below it.
        auto lo = 0.0f, hi = 0.0f;

        for (int c = first; c < juce::jmin (end, columns); ++c)
        {
            lo = juce::jmin (lo, overview.minima[(size_t) c]);
            hi = juce::jmax (hi, overview.maxima[(size_t) c]);
        }

        // Screen y grows downward, so hi gives the top end; the + 1 keeps a silent column one
        // pixel tall.
        g.drawVerticalLine (area.getX() + x, centre - hi * scale, centre - lo * scale + 1.0f);
    }
}

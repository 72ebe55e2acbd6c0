#pragma once

#include "library/AuditionLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The whole of the selected sample at a glance, drawn as the waveform editor
    draws a zoomed-out clip: one vertical line per column from its lowest to
    its highest sample, around a centre line.
*/
class SampleOverview : public juce::Component
{
public:
    SampleOverview();

    /** Shows the overview, or nothing with an empty one. */
    void setOverview (AuditionLoader::Overview overviewToShow);

    /** Shows the text in place of a waveform (empty: nothing). */
    void setMessage (const juce::String& text);

    bool hasWaveform() const noexcept    { return ! overview.minima.empty(); }

    void paint (juce::Graphics& g) override;

private:
    AuditionLoader::Overview overview;
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleOverview)
};

/*
 * Paints a fixed 640 by 240 window holding one centred white message on black; it has no controls
 * and reads nothing from the processor.
 */
#include "editor/PlaceholderEditor.h"

PlaceholderEditor::PlaceholderEditor (juce::AudioProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setSize (640, 240);
}

void PlaceholderEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (18.0f);
    g.drawFittedText ("korvid: the editor window is not built yet.", getLocalBounds().reduced (20),
                      juce::Justification::centred, 2);
}

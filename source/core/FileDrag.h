#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Handing a file to the system's drag and drop, so that it can be dropped into
    a workstation or a file manager: the editor's drag button and the library's
    rows start their drags here.
*/
namespace FileDrag
{
    /** How far the pointer must move from the press before a drag starts. */
    constexpr int threshold = 6;

    /** The entry of the system drag's file list: on Linux an escaped file URI,
        because the drag passes the entries as a text/uri-list unchanged.
    */
    juce::String entryFor (const juce::File& file);

    /** Starts the system drag of the one file from the component under the pointer. */
    void start (const juce::File& file, juce::Component& source);
}

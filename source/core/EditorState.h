#pragma once

/** The editor's geometry and view, kept by the processor so that a reopened
    project (or a reopened editor) shows the same size, scroll position,
    waveform view, selection and export switch.
*/
struct EditorState
{
    bool valid = false;          // holds a saved or restored state
    bool selectionOnly = false;  // the "Export selection only" switch
    int width = 0;
    int height = 0;
    int scrollX = 0;
    int scrollY = 0;
    int in = 0;
    int out = 0;
    double waveStart = 0.0;      // first visible frame
    double waveLength = 0.0;     // number of visible frames
};

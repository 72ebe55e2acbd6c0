/*
 * Holds the shared buffer; debug builds assert it is stereo and not empty.
 */
#include "core/ClipSound.h"

ClipSound::ClipSound (SharedClipBuffer audioToPlay)
    : audio (std::move (audioToPlay))
{
    jassert (audio != nullptr && audio->getNumChannels() == ClipFormat::numChannels && audio->getNumSamples() > 0);
}

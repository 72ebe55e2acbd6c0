#pragma once

#include <juce_core/juce_core.h>

/** Brings korvid's folder ("vorquist/korvid": settings, appearance, browser
    profiles) from the folder where korvid kept it before it honoured
    XDG_CONFIG_HOME into the folder that the variable names, once.

    Returns the base folder to use: configHome, unless the folder could not be
    moved there (then oldConfigHome, where it stays, whole, until a later start
    succeeds). Nothing is lost on any path: the folder is renamed in one step,
    or copied in full beside its new place and renamed into it before the old
    one is deleted. A folder already at the new place is never replaced, and
    the old one is then left alone.

    The move runs under the settings locks of both settings files, so an
    instance that changes its settings at that moment either finishes first or
    waits, and two instances starting together move the folder only once.
*/
juce::File settleConfigBase (const juce::File& configHome, const juce::File& oldConfigHome);

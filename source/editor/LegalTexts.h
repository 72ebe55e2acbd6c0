#pragma once

#include <juce_core/juce_core.h>

/** The two documents that the editor shows: korvid's privacy notice and its
    licence, the GNU General Public License version 3 or later. The notice names the folders this program really uses on
    this computer, so it is built when it is shown.
*/
namespace LegalTexts
{
    juce::String privacyNotice();
    juce::String licence();
}

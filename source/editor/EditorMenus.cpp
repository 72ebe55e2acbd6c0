// The editor as the model of its own menu bar. The menus are not built yet:
// the bar stays empty rather than offering items that do nothing.

#include "editor/KorvidEditor.h"

juce::StringArray KorvidEditor::getMenuBarNames()
{
    return {};
}

juce::PopupMenu KorvidEditor::getMenuForIndex (int, const juce::String&)
{
    return {};
}

void KorvidEditor::menuItemSelected (int, int)
{
}

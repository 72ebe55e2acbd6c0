/*
 * Fills the settings dialog from one snapshot of the store, lays it out at fixed pixel positions
 * and saves through AppSettings::savePreferences. The search choice travels as a combo-box item
 * id, and two helpers map it to and from the provider string. browseForFolder opens an
 * asynchronous chooser whose answer reaches the folder field only if the panel still exists. A
 * successful save hands a fresh snapshot and the open-homepage choice to the callback, then closes
 * the window; a failure only fills the message line.
 */
#include "settings/SettingsPanel.h"

#include "core/FilePaths.h"
#include "core/PlatformTexts.h"
#include "core/DesktopLauncher.h"

namespace
{
    // Ids start at 1 because a ComboBox uses id 0 for "nothing selected".
    enum SearchItem
    {
        googleItem = 1,
        bingItem,
        duckDuckGoItem
    };

    // Any other provider string, the empty one included, selects the Google item, so the box
    // always shows a choice.
    int itemForProvider (const juce::String& provider)
    {
        if (provider == "bing")
            return bingItem;

        if (provider == "duckduckgo")
            return duckDuckGoItem;

        return googleItem;
    }

    // The inverse of itemForProvider; id 0 (nothing selected) or any unknown id gives "google".
    juce::String providerForItem (int item)
    {
        if (item == bingItem)
            return "bing";

        if (item == duckDuckGoItem)
            return "duckduckgo";

        return "google";
    }
}

SettingsPanel::SettingsPanel (AppSettings settingsToUse, SettingsSavedCallback onSavedToCall)
    : settings (std::move (settingsToUse)),
      onSaved (std::move (onSavedToCall))
{
    const auto snapshot = settings.snapshot();

    setUpTitle (title, "BROWSER & DEFAULTS");

    homepageField.setComponentID ("settings-homepage");
    homepageField.setText (snapshot.homepage, false);

    searchSite.setComponentID ("settings-search");
    searchSite.addItem ("Google", googleItem);
    searchSite.addItem ("Bing", bingItem);
    searchSite.addItem ("DuckDuckGo", duckDuckGoItem);
    searchSite.setSelectedId (itemForProvider (snapshot.searchProvider), juce::dontSendNotification);

    restoreFlag.setToggleState (snapshot.restoreLastPage, juce::dontSendNotification);
    browserNote.setText (platformTexts.settingsBrowserNote, juce::dontSendNotification);

    folderField.setComponentID ("settings-recordings-folder");
    folderField.setText (snapshot.recordingsFolder, false);
    browseButton.onClick = [this] { browseForFolder(); };

    fileField.setReadOnly (true);
    // Read-only: it only shows where the store's file lives, and the button below it opens that
    // folder.
    fileField.setText (settings.getFile().getFullPathName(), false);
    openFolderButton.onClick = [this] { openSettingsFolder(); };

    // Asked afresh every time the window opens, whatever was chosen last time.
    openHomepageFlag.setToggleState (true, juce::dontSendNotification);

    passEscapeToWindow ({ &homepageField, &folderField, &fileField });
    // Whatever text the snapshot carries is shown as soon as the dialog opens.
    showMessage (snapshot.message);

    saveButton.setComponentID ("settings-save");
    saveButton.onClick = [this] { save(); };

    for (auto* child : std::initializer_list<juce::Component*> {
             &title, &homepageCaption, &homepageField, &searchCaption, &searchSite, &restoreFlag, &browserNote,
             &folderCaption, &folderField, &browseButton, &fileCaption, &fileField, &openFolderButton,
             &openHomepageFlag, &saveButton })
        addAndMakeVisible (child);

    // setSize triggers resized(), whose fixed bounds are laid out for exactly this 660 by 510
    // area.
    setSize (width, height);
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::resized()
{
    // Each full row starts at x 24 and is 612 wide, so it ends at 636 and leaves the same 24-pixel
    // margin on the right of the 660-pixel width.
    title.setBounds (24, 18, 612, 30);
    homepageCaption.setBounds (24, 64, 612, 24);
    homepageField.setBounds (24, 90, 612, 32);
    searchCaption.setBounds (24, 132, 612, 24);
    searchSite.setBounds (24, 158, 300, 32);
    restoreFlag.setBounds (334, 158, 302, 32);
    browserNote.setBounds (24, 196, 612, 24);
    folderCaption.setBounds (24, 232, 612, 24);
    folderField.setBounds (24, 258, 506, 32);
    browseButton.setBounds (540, 258, 96, 32);
    fileCaption.setBounds (24, 308, 612, 24);
    fileField.setBounds (24, 334, 612, 32);
    openFolderButton.setBounds (24, 378, 200, 30);
    openHomepageFlag.setBounds (250, 378, 386, 30);
    messageLine.setBounds (24, 414, 612, 46);
    cancelButton.setBounds (416, 466, 100, 30);
    saveButton.setBounds (526, 466, 110, 30);
}

void SettingsPanel::save()
{
    // The fields' text goes to the store as typed; any rejection comes back in result, and the
    // fields keep the user's text.
    const auto result = settings.savePreferences (homepageField.getText(),
                                                  providerForItem (searchSite.getSelectedId()),
                                                  folderField.getText(),
                                                  restoreFlag.getToggleState());

    if (result.failed())
    {
        showMessage (result.getErrorMessage());
        return;
    }

    // Copies, not members: the callback may delete this panel while it runs.
    notifyAndClose ([callback = onSaved, snapshot = settings.snapshot(), open = openHomepageFlag.getToggleState()]
                    {
                        if (callback)
                            callback (snapshot, open);
                    });
}

void SettingsPanel::browseForFolder()
{
    const auto typed = folderField.getText();
    // Only an absolute typed path seeds the chooser; anything else passes a default File and
    // leaves the start folder to the chooser.
    const auto start = FilePaths::isAbsolute (typed) ? FilePaths::absoluteFile (typed) : juce::File();

    // Kept in a member because the asynchronous chooser must outlive this call.
    chooser = std::make_unique<juce::FileChooser> ("Default folder for new recordings", start, juce::String(), true);

    // The chooser may answer after the window has closed: the panel is then
    // gone and the answer is dropped.
    juce::Component::SafePointer<SettingsPanel> self (this);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [self] (const juce::FileChooser& finished)
                          {
                              const auto picked = finished.getResult();

                              // A cancelled chooser returns an empty File, which is no directory,
                              // so the field keeps its text.
                              if (self != nullptr && picked.isDirectory())
                                  self->folderField.setText (picked.getFullPathName(), false);
                          });
}

void SettingsPanel::openSettingsFolder()
{
    const auto folder = settings.getFile().getParentDirectory();

    // The folder is created first so it can be opened even before the settings file was ever
    // written; createDirectory also succeeds when the folder already exists.
    if (folder.createDirectory().failed() || DesktopLauncher::open (folder).failed())
        showMessage ("Could not open the settings folder.");
}

/*
 * Builds the two documents that the editor's policy window shows, each as one plain string made
 * afresh on every call, with nothing cached. The privacy notice asks the settings, the user
 * folders and the default settings document for real paths, so the folders it names are the ones
 * in use on this computer when it is opened. The licence puts a fixed header in front of the GPL
 * text that the build compiles in as bytes. Both take the publisher's names and addresses from
 * PublisherLinks.
 */
#include "editor/LegalTexts.h"

#include "core/UserFolders.h"
#include "editor/LicenceText.h"
#include "editor/PublisherLinks.h"
#include "settings/AppSettings.h"

namespace
{
    // Reads the folder from the built-in default settings document, not from the stored settings,
    // so the notice names the folder used when the user has chosen none, whatever they have picked
    // since.
    juce::String defaultSampleFolder()
    {
        return AppSettings::defaultDocument()["recordingsFolder"].toString();
    }
}

// Each part of the text that follows a value is joined with +, while the literals between two
// values are glued by the compiler into one literal. A new value dropped into the text therefore
// needs a + on both sides, or it will not compile.
juce::String LegalTexts::privacyNotice()
{
    // The folder that holds settings.json; the text names it several times: for the settings, for
    // the browser profiles' WebView folder and in the removal steps.
    const auto settingsFolder = AppSettings::defaultSettingsFile().getParentDirectory().getFullPathName();
    // The per-program folder in the user's cache home, where the text says each browser profile
    // keeps its page cache.
    const auto cacheFolder = UserFolders::korvidFolderIn (UserFolders::cacheHome()).getFullPathName();
    // Made a juce::String so that a literal followed by + publisher joins strings; two plain char
    // pointers cannot be added with +.
    const juce::String publisher (PublisherLinks::publisherName);

    // Only the folders computed above are read from the code. The other paths and file names in
    // the text (~/.config/korvid.settings, /var/tmp, settings.backup.json, korvid-library.sqlite3,
    // the .kv.json sidecars) are fixed wording, so they must be changed here by hand whenever the
    // code that writes those files changes.
    return "korvid privacy notice\n"
           "\n"
           "1. Scope\n"
           "This notice covers korvid, the instrument plugin and standalone program published by " + publisher + ", "
           "as it runs on this computer. It says what korvid sends, what it keeps and how you remove it. Web sites "
           "that you open in korvid's built-in browser have privacy rules of their own.\n"
           "\n"
           "2. What korvid sends\n"
           "korvid itself sends nothing: it has no account, no analytics, no crash reports and no update checks. "
           "Network traffic comes only from its built-in web browser (WebKitGTK), which works like any web browser: "
           "the sites you visit, and the services their pages load, receive your IP address, the addresses you "
           "request, the browser's identification, the cookies they set earlier and whatever you type into their "
           "pages. A text in the address bar that is not a web address is sent as a search to the search site "
           "chosen in the settings. The footer links and the publisher's items in the Settings menu open your usual "
           "web browser only when you click them. Recording reads only the sound that korvid's own browser plays, "
           "from your sound server; it never uses a microphone and sends no audio anywhere.\n"
           "\n"
           "3. What korvid keeps on this computer\n"
           "- Settings, in " + settingsFolder + ": settings.json and its copy settings.backup.json (homepage, "
           "search site, start page choice, browser pane height, default sample folder and your web shortcuts with "
           "their titles and addresses), and appearance.json with the pictures it names.\n"
           "- Browser profiles, one for every running korvid instance (the standalone program and each plugin "
           "instance in a host): its cookies and site storage in " + settingsFolder + "/WebView, and its page cache "
           "in " + cacheFolder + "/WebView.\n"
           "- Samples, in the sample folder you choose (by default " + defaultSampleFolder() + "): every recording, "
           "edit and export as a WAV file; beside each a sidecar file ending in .kv.json that names the pages the "
           "audio came from (their addresses and titles), the recording time and the file it was made from; and in "
           "each sample folder a catalog, korvid-library.sqlite3, listing those files with the same details.\n"
           "- Projects: your host saves korvid's state in its project (the page address shown, the sample folder, "
           "the current sample's path and the editor's view); the standalone program keeps the same state and its "
           "audio device choice in ~/.config/korvid.settings.\n"
           "- An empty lock file per settings file under /var/tmp, which keeps instances from writing the settings "
           "at the same time.\n"
           "\n"
           "4. Purpose\n"
           "These files exist only so that korvid works: to open your pages and shortcuts again, to keep sites "
           "signed in as a browser does, and to tell you where each sample came from. Nothing in them is used for "
           "advertising or profiling, and nothing leaves this computer through korvid.\n"
           "\n"
           "5. Your control and how long things are kept\n"
           "A browser profile is kept only while its korvid instance runs: korvid deletes it when the instance "
           "closes, and the next korvid instance that opens its browser deletes the profiles of instances that ended "
           "without closing (after a crash). So cookies and site sign-ins last for one session of an instance. "
           "Everything else stays until you delete it; korvid deletes none of it itself. To remove it:\n"
           "- the settings: close korvid everywhere, then delete " + settingsFolder +
           " (Settings > Open settings folder shows it);\n"
           "- browsing data now: close the korvid instance, or delete its folders under " + settingsFolder +
           "/WebView and " + cacheFolder + "/WebView while korvid is closed;\n"
           "- samples and their details: delete the WAV files with their .kv.json sidecars, and the catalog "
           "korvid-library.sqlite3, in each sample folder;\n"
           "- project state: remove korvid from the project in your host, or delete ~/.config/korvid.settings for "
           "the standalone program.\n"
           "Deleting the program does not delete these files.\n"
           "\n"
           "6. Sharing and outside services\n"
           + publisher + " receives nothing from korvid and so shares nothing. The only outside services are the "
           "sites and the search site that you use in the built-in browser, under their own terms; files you drag "
           "into another program are handled by that program.\n"
           "\n"
           "7. Contact and changes\n"
           "Questions go to " + publisher + " at " + PublisherLinks::email + " or through " + PublisherLinks::websiteAddress + ". A new version of korvid that "
           "changes what it sends or keeps will come with a new notice, shown here.\n";
}

// The header is fixed text apart from the publisher's name, address and email; the whole licence
// is appended after it, so the window shows the summary first and the full terms below.
juce::String LegalTexts::licence()
{
    const juce::String publisher (PublisherLinks::publisherName);
    // Decoded with an explicit length, so the compiled-in byte array needs no terminating zero;
    // any bytes that are not valid UTF-8 are handled by JUCE's decoder rather than here.
    const auto gpl = juce::String::fromUTF8 (reinterpret_cast<const char*> (LicenceText::gplText),
                                             static_cast<int> (LicenceText::gplTextSize));

    return "korvid is free software, licensed under the GNU General Public License version 3 or later\n"
           "\n"
           "Copyright (C) 2026 " + publisher + "\n"
           "\n"
           "korvid is free software: you can redistribute it and/or modify it under the terms of the GNU General "
           "Public License as published by the Free Software Foundation, either version 3 of the License, or (at "
           "your option) any later version.\n"
           "\n"
           "korvid is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the "
           "implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public "
           "License, below, for more details.\n"
           "\n"
           "Source code: the complete source code of korvid, with the scripts that build it, is at "
           + juce::String (PublisherLinks::sourceAddress) + " (or ask " + publisher + " for it at "
           + PublisherLinks::email + ").\n"
           "\n"
           "korvid contains the JUCE framework (Raw Material Software Limited) with the VST3 SDK (Steinberg Media "
           "Technologies GmbH), both under the GNU General Public License version 3, and the LV2 headers (ISC "
           "licence). It uses WebKitGTK, GTK, libpulse, SQLite, FLAC, Ogg Vorbis, libpng, libjpeg, zlib, and for sound analysis "
           "aubio, qm-dsp, libebur128 and libsoxr, which "
           "are installed with it under their own licences.\n"
           "\n"
           "The audio you record, edit and export with korvid is yours as far as korvid's licence is concerned; "
           "the rights of others in what you record (web sites, music, videos) are not granted by korvid: respect "
           "them.\n"
           "\n"
           "The GNU General Public License follows.\n"
           "\n"
           + gpl;
}

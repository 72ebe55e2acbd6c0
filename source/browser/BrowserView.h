#pragma once

#include "browser/BrowserEngine.h"
#include "browser/BrowserProfiles.h"
#include "browser/EmbeddedKeyFocus.h"
#include "browser/EmbeddedWindowClip.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <map>
#include <memory>

/** The embedded browser in which the user plays what the system records.

    Each view runs its own browser engine process with a profile folder of its
    own, so that recording that process tree records this view and nothing
    else. It lets the browser go only to web addresses and the blank page,
    refuses downloads, permissions and new windows (a page that wants a new
    window gets this one), and asks the page for the title of the playing media.

    Everything runs on the message thread. The engine's messages are read by
    the view's own timer, so none can reach a view that is gone.
*/
class BrowserView : public juce::Component,
                    private juce::Timer
{
public:
    /** A view with the real engine, its profile beside the shared settings file. */
    explicit BrowserView (const juce::String& profileName);

    /** A view with the given engine and its profile among the given ones (a
        folder alone: the folder that holds "WebView", usually the folder of the
        settings file in use).
    */
    BrowserView (const juce::String& profileName, std::unique_ptr<BrowserEngine> engine, BrowserProfiles profiles);

    ~BrowserView() override;

    //==============================================================================
    /** Called with the page's address whenever it changes. */
    std::function<void (const juce::String&)> onUrlChanged;

    /** Called with every message for the user; unset, messages are dropped. */
    std::function<void (const juce::String&)> onStatus;

    //==============================================================================
    /** Opens the address when it is allowed (the first address before the
        browser exists); a browser that stopped is started again.
    */
    void navigate (const juce::String& address);
    void goBack();
    void goForward();
    void reload();

    /** The user has read a newer message than the pages begun so far can give:
        whether those loads end well or not is no longer said through onStatus
        (their addresses still reach onUrlChanged). Loads begun later, by the
        user or by the page, are reported as ever.
    */
    void dropPendingPageMessages();

    /** The process whose tree plays this view's audio; 0 until ready. */
    juce::uint32 getBrowserProcessId() const noexcept   { return browserProcessId; }
    bool isReady() const noexcept                       { return browserProcessId != 0; }
    bool creationStarted() const noexcept               { return creationHasStarted; }
    juce::String getDocumentTitle() const;
    juce::String getCurrentUrl() const                  { return currentUrl; }
    juce::File getProfileFolder() const;

    /** Finds the title of the playing media and calls back exactly once with
        it, or with the document title when the page cannot tell. A view that is
        destroyed first drops the callback.
    */
    void requestMediaTitle (std::function<void (const juce::String&)> callback);

    /** Fits the embedded window to the view and clips it to the visible part. */
    void updateNativeBounds();

    /** Sends the keyboard where the window's focus is, wherever the pointer
        rests: to the page while the page holds the focus, else to korvid's
        controls. The view's timer calls it; a window whose focus has just
        changed may call it at once.
    */
    void updateKeyFocus();

    //==============================================================================
    /** http and https addresses (any letter case) and the blank page. */
    static bool isAllowedAddress (const juce::String& address);

    /** The part of a component that lies within all its ancestors, in its own
        coordinates; empty (at 0,0) when none of it does.
    */
    static juce::Rectangle<int> visiblePartOf (const juce::Component& component);

    /** The text of a media-title script result: a JSON string trimmed, else the fallback. */
    static juce::String titleFromScriptResult (bool succeeded, const juce::String& json, const juce::String& fallback);

    /** The page script that returns the title of the playing media as a string. */
    static const char* const mediaTitleScript;

    static constexpr const char* initialAddress = "https://www.google.com/";

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct TitleRequest
    {
        std::function<void (const juce::String&)> callback;
        juce::String fallback;
    };

    void timerCallback() override;
    void create();
    bool startEngine();
    void handle (const browser_protocol::Message& message);
    void engineReady (const juce::String& windowId);
    void engineExited();
    void removeHost();
    void finishTitleRequest (const juce::String& id, bool succeeded, const juce::String& json);
    void status (const juce::String& text);
    void fail (const juce::String& text);
    bool sendToEngine (browser_protocol::Message message);
    void sendNavigation (const char* command, std::vector<std::string> fields = {});
    bool belongsToNavigationOnScreen (const browser_protocol::Message& message) const;

    juce::String profileName;
    BrowserProfiles profiles;
    std::unique_ptr<ProfileLease> profileLease;   // this view's hold on its profile, from creation on
    juce::String currentUrl { initialAddress };
    juce::String documentTitle;
    juce::String failure;   // why there is no browser, shown in its place
    std::unique_ptr<BrowserEngine> engine;
    std::unique_ptr<juce::XEmbedComponent> host;
    EmbeddedWindowClip clip;
    EmbeddedKeyFocus keyFocus;
    std::map<juce::String, TitleRequest> titleRequests;
    int lastRequestId = 0;
    juce::int64 lastNavigation = 0;   // numbers the navigations we start; the engine's reports carry it
    juce::uint32 browserProcessId = 0;
    bool creationHasStarted = false;
    bool engineRunning = false;
    bool engineProblemReported = false;
    bool restartable = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserView)
};

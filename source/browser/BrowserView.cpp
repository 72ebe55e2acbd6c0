/*
 * Runs one embedded browser view whose page lives in a separate helper process reached through a
 * BrowserEngine. Creation waits for the first timer tick on which the view has a peer and is
 * showing; it then leases the profile, queues clean-up of abandoned profiles and starts the
 * engine. Every later tick drains the engine's messages into handle, refits and clips the embedded
 * window, and updates key focus. A "ready" message embeds the helper's window, records the process
 * id that makes the view ready and sends the stored address. An exit clears that state, answers
 * pending title requests with their fallbacks, and leaves a restart to the next navigate.
 */
#include "browser/BrowserView.h"

#include "core/JsonReader.h"

#include "browser/HelperProcessEngine.h"
#include "core/PlatformTexts.h"
#include "core/Utf8Text.h"
#include "settings/AppSettings.h"

namespace
{
    namespace bp = browser_protocol;

    // Protocol fields carry UTF-8 bytes, so they are decoded before they become JUCE strings.
    juce::String fromUtf8 (const std::string& text)
    {
        return Utf8Text::fromBytes (text.data(), text.size());
    }

    std::string toUtf8 (const juce::String& text)
    {
        return text.toStdString();
    }

    constexpr auto refusedAddressMessage = "Enter an http:// or https:// URL";
    constexpr auto downloadsRefusedMessage = "File downloads are disabled in this first version. Play media, then Record.";
    constexpr auto pageLoadedMessage = "Browser ready | play media, then Record";
    constexpr auto pageFailedMessage = "Page could not load | check the URL or connection";
    constexpr auto stoppedMessage = "The browser stopped | open a page to start it again";
    // Limits how much of a refused address the status line repeats.
    constexpr int maxShownAddressLength = 120;
}

// Prefers the first playing video or audio element, else the first one, then tries each source in
// order; a source that throws or gives no string counts as empty, and a result is trimmed and cut
// to 240 characters.
const char* const BrowserView::mediaTitleScript = R"js((function () {
    function text(value) {
        return typeof value === "string" ? value.trim().substring(0, 240) : "";
    }
    function pick(read) {
        try { return text(read()); } catch (e) { return ""; }
    }
    var media = null;
    var all = document.querySelectorAll("video,audio");
    for (var i = 0; i < all.length && media === null; ++i)
        if (! all[i].paused) media = all[i];
    if (media === null && all.length > 0) media = all[0];
    function attribute(name) { return media !== null ? media.getAttribute(name) : null; }
    function meta(selector) { var m = document.querySelector(selector); return m !== null ? m.getAttribute("content") : null; }
    var candidates = [
        function () { return navigator.mediaSession.metadata.title; },
        function () { return attribute("title"); },
        function () { return attribute("aria-label"); },
        function () { return meta('meta[property="og:title"]'); },
        function () { return meta('meta[name="twitter:title"]'); },
        function () { return document.title; },
        function () { return document.querySelector("h1").textContent; }
    ];
    for (var c = 0; c < candidates.length; ++c) {
        var found = pick(candidates[c]);
        if (found !== "") return found;
    }
    return "";
})())js";

//==============================================================================
BrowserView::BrowserView (const juce::String& name)
    : BrowserView (name, std::make_unique<HelperProcessEngine>(), BrowserProfiles::besideSettings (AppSettings::defaultSettingsFile()))
{
}

BrowserView::BrowserView (const juce::String& name, std::unique_ptr<BrowserEngine> browserEngine, BrowserProfiles profilesToUse)
    : profileName (name),
      profiles (std::move (profilesToUse)),
      engine (std::move (browserEngine))
{
    setOpaque (true);
    // Polls every 10 ms; creation waits for a tick on which the view has a peer and is showing.
    startTimer (10);
}

BrowserView::~BrowserView()
{
    // Stops the timer first so no tick handles messages mid-teardown; clearing the requests drops
    // their callbacks, since the view can no longer answer them.
    stopTimer();
    titleRequests.clear();
    removeHost();
    engine->stop();
}

juce::File BrowserView::getProfileFolder() const
{
    return profiles.dataFolder (profileName);
}

//==============================================================================
bool BrowserView::isAllowedAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("https://")
        || address.startsWithIgnoreCase ("http://")
        || address == "about:blank"
        || address == "about:blank/";
}

juce::Rectangle<int> BrowserView::visiblePartOf (const juce::Component& component)
{
    auto visible = component.getLocalBounds();

    for (auto* ancestor = component.getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
    {
        // Each ancestor's bounds are mapped into the component's coordinates: a 100-wide child at
        // x 50 in a 120-wide parent sees the parent as x -50..70, leaving 0..70 visible.
        visible = visible.getIntersection (component.getLocalArea (ancestor, ancestor->getLocalBounds()));

        if (visible.isEmpty())
            return {};
    }

    return visible;
}

juce::String BrowserView::titleFromScriptResult (bool succeeded, const juce::String& json, const juce::String& fallback)
{
    if (! succeeded || json.isEmpty())
        return fallback;

    // Only a JSON string yields a title: "\"  Song \"" gives "Song", while "null", "42" or a blank
    // string give the fallback.
    const auto parsed = JsonReader::parse (json);

    if (! parsed.isString())
        return fallback;

    const auto title = parsed.toString().trim();
    return title.isNotEmpty() ? title : fallback;
}

//==============================================================================
void BrowserView::navigate (const juce::String& address)
{
    if (! isAllowedAddress (address))
    {
        status (refusedAddressMessage);
        return;
    }

    // Stored even before the browser is ready, since engineReady sends currentUrl as its first
    // navigation.
    currentUrl = address;

    // While the engine starts or before creation, the address is only stored; restartable is true
    // only after a ready browser, so a stopped one is started again but a starting one is not
    // started twice.
    if (isReady())
        sendNavigation ("navigate", { toUtf8 (address) });
    else if (restartable && ! engineRunning)
        startEngine();
}

void BrowserView::goBack()
{
    if (isReady())
        sendNavigation ("back");
}

void BrowserView::goForward()
{
    if (isReady())
        sendNavigation ("forward");
}

void BrowserView::reload()
{
    if (isReady())
        sendNavigation ("reload");
}

void BrowserView::dropPendingPageMessages()
{
    // Sends no NAV number: the helper silences every load begun so far, whatever its number.
    if (isReady())
        sendToEngine ({ "quiet", {} });
}

juce::String BrowserView::getDocumentTitle() const
{
    return isReady() ? documentTitle : juce::String();
}

void BrowserView::requestMediaTitle (std::function<void (const juce::String&)> callback)
{
    // The fallback is taken now, so a title change before the answer does not alter it; when
    // nothing can be sent the callback runs at once with it.
    const auto fallback = getDocumentTitle();
    const auto id = juce::String (++lastRequestId);

    if (! isReady() || ! sendToEngine ({ "script", { toUtf8 (id), mediaTitleScript } }))
    {
        callback (fallback);
        return;
    }

    titleRequests[id] = { std::move (callback), fallback };
}

//==============================================================================
void BrowserView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff161c1c));
    g.setColour (juce::Colours::white.withAlpha (0.5f));

    // Why there is no browser is worth reading whole, on more lines if need be.
    if (failure.isNotEmpty())
        g.drawFittedText (failure, getLocalBounds().reduced (8), juce::Justification::centred, 3);
    else
        g.drawText (platformTexts.browserStarting, getLocalBounds(), juce::Justification::centred, true);
}

void BrowserView::resized()
{
    updateNativeBounds();
}

void BrowserView::updateNativeBounds()
{
    if (host == nullptr)
        return;

    host->setBounds (getLocalBounds());

    auto* peer = host->getPeer();

    if (peer == nullptr || host->getHostWindowID() == 0)
        return;

    // The same arithmetic as the embedding component's own placement, so that
    // both agree on where the window belongs.
    const auto scale = peer->getPlatformScaleFactor() * peer->getComponent().getDesktopScaleFactor();
    // Bounds in the peer's physical pixels; with a scale of 1.5 a 200x100 host becomes 300x150.
    const auto bounds = (peer->getComponent().getLocalArea (host.get(), host->getLocalBounds()).toDouble() * scale).toNearestInt();
    const auto visible = visiblePartOf (*host);
    const auto factorX = host->getWidth() >= 1 ? (double) bounds.getWidth() / host->getWidth() : 1.0;
    const auto factorY = host->getHeight() >= 1 ? (double) bounds.getHeight() / host->getHeight() : 1.0;
    // The visible part in host coordinates is scaled by the same factors: a visible 0..120 by
    // 0..100 at factor 1.5 becomes 0..180 by 0..150.
    const auto shown = juce::Rectangle<int>::leftTopRightBottom ((int) (visible.getX() * factorX), (int) (visible.getY() * factorY),
                                                                  (int) (visible.getRight() * factorX), (int) (visible.getBottom() * factorY));
    clip.apply (host->getHostWindowID(), bounds, shown);
}

//==============================================================================
void BrowserView::timerCallback()
{
    // Creation is attempted once: after a failed lease later ticks only refit and refocus, because
    // engineRunning stays false.
    if (! creationHasStarted)
    {
        if (getPeer() != nullptr && isShowing())
            create();

        return;
    }

    if (engineRunning)
        for (const auto& message : engine->receive())
            handle (message);

    updateNativeBounds();
    updateKeyFocus();
}

void BrowserView::updateKeyFocus()
{
    if (host != nullptr)
        keyFocus.update (getPeer());
}

void BrowserView::create()
{
    creationHasStarted = true;

    // The lease comes before the clean-up starts, so this view's own profile is already locked and
    // the clean-up leaves it alone.
    profileLease = profiles.lease (profileName);

    if (profileLease == nullptr)
    {
        fail ("Browser profile folder is not writable");
        return;
    }

    // Profiles of instances that ended without removing theirs.
    profiles.removeAbandonedLater();
    startEngine();
}

bool BrowserView::startEngine()
{
    // Reached only after a successful lease, so profileLease is set; restartable stays false until
    // the new process is ready, and the cleared failure lets the pane show the starting text
    // again.
    engineProblemReported = false;
    restartable = false;
    failure.clear();
    repaint();
    engineRunning = engine->start (profileLease->getDataFolder(), profileLease->getCacheFolder()).wasOk();

    if (! engineRunning)
        fail (platformTexts.browserStartFailed);

    return engineRunning;
}

void BrowserView::handle (const browser_protocol::Message& message)
{
    const auto& name = message.name;
    // Most messages need only their first field, so it is decoded up front.
    const auto first = fromUtf8 (message.field (0));

    if (name == "ready")
    {
        engineReady (first);
    }
    else if (name == "error")
    {
        engineProblemReported = true;
        fail (first == "display" ? "Could not create browser window" : platformTexts.browserInitFailed);
    }
    else if (name == "source")
    {
        if (onUrlChanged != nullptr && belongsToNavigationOnScreen (message))
            onUrlChanged (fromUtf8 (message.field (1)));
    }
    else if (name == "navigating")
    {
        // The engine asks about frames as well as the page and cannot say which
        // is which; "about:srcdoc" only ever fills a frame, so it is no page
        // navigation to judge. (Other frame addresses are judged like pages.)
        const auto address = fromUtf8 (message.field (1));
        const auto allowed = isAllowedAddress (address) || address == "about:srcdoc";
        // The request ID goes back as received, and every request gets an answer, allowed or not.
        sendToEngine ({ "decide", { message.field (0), allowed ? "allow" : "cancel" } });

        if (! allowed)
            status ("Unsupported navigation: " + address.substring (0, maxShownAddressLength));
    }
    else if (name == "newwindow")
    {
        // The page gets this view instead; a refused address is dropped quietly.
        if (isAllowedAddress (first))
            navigate (first);
    }
    else if (name == "download")
    {
        status (downloadsRefusedMessage);
    }
    else if (name == "completed")
    {
        if (belongsToNavigationOnScreen (message))
            status (message.field (1) == "1" ? pageLoadedMessage : pageFailedMessage);
    }
    else if (name == "title")
    {
        documentTitle = first;
    }
    else if (name == "result")
    {
        finishTitleRequest (first, message.field (1) == "1", fromUtf8 (message.field (2)));
    }
    else if (name == BrowserEngine::exitedMessage)
    {
        engineExited();
    }
}

void BrowserView::engineReady (const juce::String& windowId)
{
    // A missing or unparsable ID gives 0; the process id then stays 0, so the view never counts as
    // ready.
    const auto window = static_cast<unsigned long> (windowId.getLargeIntValue());

    if (window == 0)
    {
        engineProblemReported = true;
        fail (platformTexts.browserMissing);
        return;
    }

    // The embedded window may tell the component its size: JUCE then follows it
    // at once, where otherwise it posts a callback that would outlive a view
    // destroyed first. Every tick puts the size back to the view's.
    host = std::make_unique<juce::XEmbedComponent> (window, true, true);
    // The clip state belongs to the previous window, so it starts over for this one.
    clip.reset();
    addAndMakeVisible (*host);
    updateNativeBounds();

    // A nonzero process id is what makes isReady true, which the following sendNavigation and
    // later commands rely on.
    browserProcessId = engine->getProcessId();
    restartable = true;
    // Sends the address last given to navigate, which may differ from the initial one if the user
    // navigated while the engine started.
    sendNavigation ("navigate", { toUtf8 (currentUrl) });
    status (platformTexts.browserReady);
}

void BrowserView::engineExited()
{
    // Taken before the process id is cleared, because that clearing is what makes isReady false.
    const auto wasReady = isReady();

    // restartable is left as it was, so after a ready browser exits the next navigate starts a new
    // engine.
    engineRunning = false;
    browserProcessId = 0;
    documentTitle.clear();

    removeHost();

    // Each pending request still gets its one answer.
    const auto pending = std::exchange (titleRequests, {});

    for (const auto& request : pending)
        request.second.callback (request.second.fallback);

    // A specific problem already reported by "error" or an unusable window ID is left on the pane
    // rather than replaced with the generic text.
    if (wasReady)
        fail (stoppedMessage);
    else if (! engineProblemReported)
        fail (platformTexts.browserUnavailable);
}

void BrowserView::removeHost()
{
    if (host == nullptr)
        return;

    // The embedded window may be gone with its process already.
    EmbeddedWindowClip::ignoringWindowErrors ([this]
    {
        removeChildComponent (host.get());
        host.reset();
    });
}

void BrowserView::finishTitleRequest (const juce::String& id, bool succeeded, const juce::String& json)
{
    // An unknown or already answered ID is ignored.
    const auto found = titleRequests.find (id);

    if (found == titleRequests.end())
        return;

    // The request leaves the map before its callback runs, so the callback may start another
    // request safely.
    const auto request = std::move (found->second);
    titleRequests.erase (found);
    request.callback (titleFromScriptResult (succeeded, json, request.fallback));
}

void BrowserView::status (const juce::String& text)
{
    if (onStatus != nullptr)
        onStatus (text);
}

void BrowserView::fail (const juce::String& text)
{
    // The message line shows it once; the pane keeps saying it, also to the
    // next editor, until the browser is started again.
    failure = text;
    repaint();
    status (text);
}

bool BrowserView::sendToEngine (browser_protocol::Message message)
{
    return engine->send (message);
}

void BrowserView::sendNavigation (const char* command, std::vector<std::string> fields)
{
    // The NAV number is always the first field: with lastNavigation at 4, a navigate goes out as
    // navigate 5 URL; the number counts up even when sending fails.
    fields.insert (fields.begin(), std::to_string (++lastNavigation));
    sendToEngine ({ command, std::move (fields) });
}

bool BrowserView::belongsToNavigationOnScreen (const browser_protocol::Message& message) const
{
    // The engine may have reported on a navigation before it read the newer
    // one we sent: such a late report is about a page the user has left, and
    // must not overwrite what belongs to the newer one.
    return juce::String (message.field (0)).getLargeIntValue() >= lastNavigation;
}

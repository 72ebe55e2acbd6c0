// korvid-browser-host: one WebKitGTK web view in a GtkPlug, driven over its
// standard input and output by one BrowserView (see browser/BrowserProtocol.h).
//
//   korvid-browser-host PROFILE_FOLDER [CACHE_FOLDER]
//
// The web view's data lives in the profile folder and its cache in the cache
// folder (by default the profile's "Cache"), so each view has a
// website data manager and web processes of its own: the audio of its pages is
// played by this process or its children and by nothing else. Every decision
// that the view makes (which addresses may load) is asked of the view; the
// refusals that need no judgement (new windows, permissions, downloads) are
// made here at once and only reported.

#include "browser/BrowserProtocol.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace
{
    namespace bp = browser_protocol;

    void send (std::string name, std::vector<std::string> fields = {})
    {
        const auto line = bp::encode ({ std::move (name), std::move (fields) });
        std::fwrite (line.data(), 1, line.size(), stdout);
        std::fflush (stdout);
    }

    std::string orEmpty (const char* text)
    {
        return text != nullptr ? text : "";
    }

    struct Host
    {
        GtkWidget* plug = nullptr;
        WebKitWebView* view = nullptr;
        WebKitWebContext* context = nullptr;
        std::map<std::string, WebKitPolicyDecision*> heldDecisions;
        unsigned long long nextDecision = 1;
        std::string inbox;
        bool loadOutcomeReported = false;
        std::string errorPageFor;   // the failed address whose error page is still to load

        // What the view needs to judge our reports: the number of the last
        // navigation it asked for, which every report carries, and the loads
        // whose outcome it no longer wants (those up to quietThrough).
        std::string navigation = "0";
        unsigned long long load = 0;
        unsigned long long quietThrough = 0;
        bool commandLoadPending = false;   // the view's last command has not started its load yet
    };

    void reportOutcome (Host& host, bool succeeded)
    {
        host.loadOutcomeReported = true;

        if (host.load > host.quietThrough)
            send ("completed", { host.navigation, succeeded ? "1" : "0" });
    }

    //==============================================================================
    // Web view signals

    /** Content that a page makes for itself (data: and blob: addresses): ordinary
        in a page's frames, and no page of its own to open.
    */
    bool isPageMadeContent (const std::string& uri)
    {
        return g_ascii_strncasecmp (uri.c_str(), "data:", 5) == 0 || g_ascii_strncasecmp (uri.c_str(), "blob:", 5) == 0;
    }

    void askTheView (Host& host, WebKitPolicyDecision* decision, const std::string& uri)
    {
        // The load waits until the view answers.
        const auto id = std::to_string (host.nextDecision++);
        host.heldDecisions[id] = WEBKIT_POLICY_DECISION (g_object_ref (decision));
        send ("navigating", { id, uri });
    }

    gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto& host = *static_cast<Host*> (data);

        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        {
            // Only here does the engine tell the page from its frames: page-made
            // content is judged once it turns out to be the page itself.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION (decision);
            const auto uri = orEmpty (webkit_uri_request_get_uri (webkit_response_policy_decision_get_request (response)));

            if (webkit_response_policy_decision_is_main_frame_main_resource (response) && isPageMadeContent (uri))
            {
                askTheView (host, decision, uri);
                return TRUE;
            }

            return FALSE; // unsupported types become downloads, refused in onDownloadStarted
        }

        auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
        const auto uri = orEmpty (webkit_uri_request_get_uri (webkit_navigation_action_get_request (action)));

        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        {
            webkit_policy_decision_ignore (decision);
            send ("newwindow", { uri });
            return TRUE;
        }

        if (isPageMadeContent (uri))
        {
            webkit_policy_decision_use (decision);
            return TRUE;
        }

        // Redirects come through here too.
        askTheView (host, decision, uri);
        return TRUE;
    }

    GtkWidget* onCreate (WebKitWebView*, WebKitNavigationAction* action, gpointer)
    {
        send ("newwindow", { orEmpty (webkit_uri_request_get_uri (webkit_navigation_action_get_request (action))) });
        return nullptr;
    }

    gboolean onPermissionRequest (WebKitWebView*, WebKitPermissionRequest* request, gpointer)
    {
        webkit_permission_request_deny (request);
        send ("permission", { G_OBJECT_TYPE_NAME (request) });
        return TRUE;
    }

    void onDownloadStarted (WebKitWebContext*, WebKitDownload* download, gpointer)
    {
        webkit_download_cancel (download);
        send ("download", { orEmpty (webkit_uri_request_get_uri (webkit_download_get_request (download))) });
    }

    void onUriChanged (WebKitWebView* view, GParamSpec*, gpointer data)
    {
        const auto& host = *static_cast<Host*> (data);

        // Page-made content is never a page the view has let in: it is refused
        // at its response, and the address returns to the page before it. No
        // address at all is only a moment before a failed first page's error
        // page, never a page.
        const auto uri = orEmpty (webkit_web_view_get_uri (view));

        if (! uri.empty() && ! isPageMadeContent (uri))
            send ("source", { host.navigation, uri });
    }

    void onTitleChanged (WebKitWebView* view, GParamSpec*, gpointer)
    {
        send ("title", { orEmpty (webkit_web_view_get_title (view)) });
    }

    void onLoadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer data)
    {
        auto& host = *static_cast<Host*> (data);

        if (event == WEBKIT_LOAD_STARTED)
        {
            // The engine's page about a failed load is no page of the user's:
            // its outcome was reported with the failure.
            const auto isErrorPage = ! host.errorPageFor.empty() && host.errorPageFor == orEmpty (webkit_web_view_get_uri (view));
            host.loadOutcomeReported = isErrorPage;
            host.errorPageFor.clear();

            // A load that the view did not ask for is the page's own: a new one.
            if (! isErrorPage && ! std::exchange (host.commandLoadPending, false))
                ++host.load;
        }

        if (event == WEBKIT_LOAD_FINISHED && ! host.loadOutcomeReported)
            reportOutcome (host, true);
    }

    gboolean onLoadFailed (WebKitWebView*, WebKitLoadEvent event, gchar* failingUri, GError* error, gpointer data)
    {
        auto& host = *static_cast<Host*> (data);
        host.loadOutcomeReported = true;

        // A load stopped on purpose (a refused address, a refused download, a
        // newer navigation) is no failure to report: the reason was reported.
        const auto stoppedOnPurpose = g_error_matches (error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
                                   || g_error_matches (error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);

        if (stoppedOnPurpose)
            return TRUE;

        reportOutcome (host, false);

        // A page that never arrived is replaced by the engine's own page
        // saying what went wrong, at the address that failed, so the address
        // stays for the user to correct (left alone, the engine would go back
        // to the previous address, or to none). A page that failed part way
        // keeps what it showed.
        if (event != WEBKIT_LOAD_STARTED)
            return TRUE;

        host.errorPageFor = orEmpty (failingUri);
        return FALSE;
    }

    //==============================================================================
    // Commands from the view

    struct ScriptRequest
    {
        std::string id;
    };

    void onScriptFinished (GObject* object, GAsyncResult* result, gpointer data)
    {
        const std::unique_ptr<ScriptRequest> request (static_cast<ScriptRequest*> (data));
        GError* error = nullptr;
        auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (object), result, &error);

        if (value == nullptr)
        {
            send ("result", { request->id, "0", error != nullptr ? error->message : "" });
            g_clear_error (&error);
            return;
        }

        auto* json = jsc_value_to_json (value, 0);
        send ("result", { request->id, "1", orEmpty (json) });
        g_free (json);
        g_object_unref (value);
    }

    void decide (Host& host, const std::string& id, bool allow)
    {
        const auto held = host.heldDecisions.find (id);

        if (held == host.heldDecisions.end())
            return;

        if (allow)
            webkit_policy_decision_use (held->second);
        else
            webkit_policy_decision_ignore (held->second);

        g_object_unref (held->second);
        host.heldDecisions.erase (held);
    }

    bool isNavigation (const std::string& name)
    {
        return name == "navigate" || name == "back" || name == "forward" || name == "reload";
    }

    void handle (Host& host, const bp::Message& message)
    {
        const auto& name = message.name;

        if (isNavigation (name))
        {
            // Reports from here on belong to this navigation, and so does the
            // next load to start.
            host.navigation = message.field (0);
            ++host.load;
            host.commandLoadPending = true;
        }

        if (name == "navigate")
            webkit_web_view_load_uri (host.view, message.field (1).c_str());
        else if (name == "back")
            webkit_web_view_go_back (host.view);
        else if (name == "forward")
            webkit_web_view_go_forward (host.view);
        else if (name == "reload")
            webkit_web_view_reload (host.view);
        else if (name == "quiet")
            host.quietThrough = host.load;
        else if (name == "decide")
            decide (host, message.field (0), message.field (1) == "allow");
        else if (name == "script")
            webkit_web_view_evaluate_javascript (host.view, message.field (1).c_str(), -1, nullptr, nullptr, nullptr,
                                                 onScriptFinished,
                                                 std::make_unique<ScriptRequest> (ScriptRequest { message.field (0) }).release());
        else if (name == "close")
            gtk_main_quit();
    }

    gboolean onInput (GIOChannel*, GIOCondition, gpointer data)
    {
        auto& host = *static_cast<Host*> (data);
        char buffer[65536];
        const auto count = ::read (STDIN_FILENO, buffer, sizeof (buffer));

        if (count <= 0)
        {
            // The view is gone (or closed its end): nothing is left to serve.
            gtk_main_quit();
            return FALSE;
        }

        host.inbox.append (buffer, static_cast<size_t> (count));

        for (const auto& message : bp::takeMessages (host.inbox))
            handle (host, message);

        return TRUE;
    }

    //==============================================================================
    // Drawing

    gboolean onDraw (GtkWidget* view, cairo_t* cr, gpointer)
    {
        // The engine paints a part of the view well only when the part starts
        // at the view's top left corner: of a part that starts further in, it
        // leaves as many rows and columns unpainted at the far edges as the
        // part is away from the corner. A part is asked for whenever another
        // window uncovers the view (or the embedder's clip grows), so every
        // partial draw is followed by one of the whole view.
        GdkRectangle part;
        const auto whole = gtk_widget_get_allocated_width (view) > 0 && gtk_widget_get_allocated_height (view) > 0
                           && gdk_cairo_get_clip_rectangle (cr, &part)
                           && part.x <= 0 && part.y <= 0;

        if (! whole)
            gtk_widget_queue_draw (view);

        return FALSE;
    }

    //==============================================================================
    WebKitWebContext* makeContext (const std::string& profile, const std::string& cache)
    {
        auto* manager = webkit_website_data_manager_new ("base-data-directory", profile.c_str(),
                                                         "base-cache-directory", cache.c_str(),
                                                         nullptr);
        auto* context = webkit_web_context_new_with_website_data_manager (manager);
        g_object_unref (manager);

        const auto cookies = profile + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage (webkit_web_context_get_cookie_manager (context),
                                                      cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        return context;
    }

    WebKitWebView* makeView (Host& host)
    {
        auto* settings = webkit_settings_new();
        webkit_settings_set_media_playback_requires_user_gesture (settings, FALSE);
        webkit_settings_set_enable_developer_extras (settings, FALSE);
        // Pages see the microphone and camera interfaces as they would elsewhere;
        // every request for them is denied.
        webkit_settings_set_enable_media_stream (settings, TRUE);
        // Pages may ask for new windows at any time, as they may under other engines;
        // every such request is turned into a navigation of this view or dropped.
        webkit_settings_set_javascript_can_open_windows_automatically (settings, TRUE);

        auto* policies = webkit_website_policies_new_with_policies ("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

        auto* view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                                    "web-context", host.context,
                                                    "settings", settings,
                                                    "website-policies", policies,
                                                    nullptr));
        g_object_unref (settings);
        g_object_unref (policies);

        g_signal_connect (view, "decide-policy", G_CALLBACK (onDecidePolicy), &host);
        g_signal_connect (view, "create", G_CALLBACK (onCreate), &host);
        g_signal_connect (view, "permission-request", G_CALLBACK (onPermissionRequest), &host);
        g_signal_connect (view, "notify::uri", G_CALLBACK (onUriChanged), &host);
        g_signal_connect (view, "notify::title", G_CALLBACK (onTitleChanged), &host);
        g_signal_connect (view, "load-changed", G_CALLBACK (onLoadChanged), &host);
        g_signal_connect (view, "load-failed", G_CALLBACK (onLoadFailed), &host);
        g_signal_connect (view, "draw", G_CALLBACK (onDraw), nullptr);
        g_signal_connect (host.context, "download-started", G_CALLBACK (onDownloadStarted), &host);
        return view;
    }
}

int main (int argc, char** argv)
{
    // A write to a view that has just gone must not kill us before the end of
    // our input tells us so.
    std::signal (SIGPIPE, SIG_IGN);

    if (argc < 2 || argc > 3 || argv[1][0] != '/' || (argc == 3 && argv[2][0] != '/'))
    {
        std::fprintf (stderr, "usage: %s ABSOLUTE_PROFILE_FOLDER [ABSOLUTE_CACHE_FOLDER]\n", argv[0]);
        return 2;
    }

    const std::string profile (argv[1]);
    const auto cache = argc == 3 ? std::string (argv[2]) : profile + "/Cache";

    // The view embeds us through XEmbed, which only GTK's X11 backend offers;
    // on a Wayland session the editor is an X11 window too (XWayland), so this
    // backend is the one that can join it, whatever the session prefers. The
    // web processes inherit the choice.
    gdk_set_allowed_backends ("x11");
    g_setenv ("GDK_BACKEND", "x11", TRUE);

    if (! gtk_init_check (&argc, &argv))
    {
        send ("error", { "display" });
        return 1;
    }

    Host host;
    host.context = makeContext (profile, cache);
    host.view = makeView (host);
    host.plug = gtk_plug_new (0);
    // A plug whose embedder goes away would destroy itself and its web view;
    // this one lives until the view closes it, and can be embedded again.
    g_signal_connect (host.plug, "delete-event", G_CALLBACK (gtk_true), nullptr);
    gtk_container_add (GTK_CONTAINER (host.plug), GTK_WIDGET (host.view));
    gtk_widget_show_all (host.plug);

    const auto windowId = static_cast<unsigned long> (gtk_plug_get_id (GTK_PLUG (host.plug)));

    if (windowId == 0)
    {
        send ("error", { "view" });
        return 1;
    }

    auto* input = g_io_channel_unix_new (STDIN_FILENO);
    g_io_add_watch (input, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, &host);
    g_io_channel_unref (input);

    send ("ready", { std::to_string (windowId) });

    gtk_main();

    for (auto& held : host.heldDecisions)
    {
        webkit_policy_decision_ignore (held.second);
        g_object_unref (held.second);
    }

    gtk_widget_destroy (host.plug);
    g_object_unref (host.context);
    return 0;
}

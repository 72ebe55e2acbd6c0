/* A window that accepts files dropped on it, as a workstation or a file
   manager does: it takes text/uri-list over XDND and prints each URI it
   receives on a line of its own ("uri URI"). Once it is on screen it prints
   "ready X Y WIDTH HEIGHT" with its place on the root window, and "over" when
   a drag first moves over it and it has answered that it takes the drop. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static gboolean report_place (gpointer data)
{
    GtkWidget* window = GTK_WIDGET (data);
    GdkWindow* gdk = gtk_widget_get_window (window);
    int x = 0, y = 0;

    if (gdk == NULL || ! gdk_window_is_viewable (gdk))
        return G_SOURCE_CONTINUE;

    gdk_window_get_origin (gdk, &x, &y);
    printf ("ready %d %d %d %d\n", x, y, gtk_widget_get_allocated_width (window), gtk_widget_get_allocated_height (window));
    fflush (stdout);
    return G_SOURCE_REMOVE;
}

static gboolean moved_over (GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer user)
{
    static gboolean told = FALSE;

    if (! told)
    {
        printf ("over\n");
        fflush (stdout);
        told = TRUE;
    }

    return TRUE;
}

static void received (GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                      GtkSelectionData* data, guint info, guint time, gpointer user)
{
    gchar** uris = gtk_selection_data_get_uris (data);
    gboolean ok = uris != NULL && uris[0] != NULL;

    for (gchar** uri = uris; uri != NULL && *uri != NULL; ++uri)
        printf ("uri %s\n", *uri);

    fflush (stdout);
    g_strfreev (uris);
    gtk_drag_finish (context, ok, FALSE, time);
}

int main (int argc, char** argv)
{
    gdk_set_allowed_backends ("x11");
    gtk_init (&argc, &argv);

    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title (GTK_WINDOW (window), "drop target");
    gtk_window_set_default_size (GTK_WINDOW (window), 300, 200);

    if (argc >= 3)
        gtk_window_move (GTK_WINDOW (window), atoi (argv[1]), atoi (argv[2]));

    static const GtkTargetEntry targets[] = { { (gchar*) "text/uri-list", 0, 0 } };
    gtk_drag_dest_set (window, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
    g_signal_connect (window, "drag-data-received", G_CALLBACK (received), NULL);
    g_signal_connect (window, "drag-motion", G_CALLBACK (moved_over), NULL);
    g_signal_connect (window, "destroy", G_CALLBACK (gtk_main_quit), NULL);

    gtk_widget_show_all (window);
    g_timeout_add (50, report_place, window);
    gtk_main();
    return 0;
}

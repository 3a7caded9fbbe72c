// The single-instance GTK application of the launcher.
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

// A new application with the launcher's application id, handling opens and
// command lines (one primary instance per desktop session).
MyApplication* my_application_new(void);
// Same with another id (tests run several in one bus).
MyApplication* my_application_new_with_id(const gchar* application_id);

// The entry-point arguments stored by the local command-line handler
// (NULL-terminated; NULL before it ran).
gchar** my_application_get_entrypoint_arguments(MyApplication* self);

// Whether the window gets a header bar rather than a plain title: always,
// except on an X11 screen whose window manager is not "GNOME Shell".
gboolean my_application_use_header_bar(gboolean is_x11_screen, const gchar* window_manager_name);

// Registers the native plug-ins on the view, in their fixed order.
void my_application_register_plugins(GtkWidget* view);

G_END_DECLS

/* The application's embedding interface for the launcher (C API).
 *
 * A ZepoProject carries the entry-point arguments; zepo_view_new() creates
 * the root view widget for a project and runs the application's entry
 * point, which builds what the view shows. The view has a background colour
 * and emits "first-frame" once the application's first frame is painted.
 * The view is also the plug-in registry: a registrar is obtained by the
 * plug-in's name and handed to that plug-in's registration function. */
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define ZEPO_TYPE_PROJECT (zepo_project_get_type())
G_DECLARE_FINAL_TYPE(ZepoProject, zepo_project, ZEPO, PROJECT, GObject)

#define ZEPO_TYPE_PLUGIN_REGISTRAR (zepo_plugin_registrar_get_type())
G_DECLARE_FINAL_TYPE(ZepoPluginRegistrar, zepo_plugin_registrar, ZEPO, PLUGIN_REGISTRAR, GObject)

ZepoProject* zepo_project_new(void);
/* Copies a NULL-terminated argument vector (may be NULL: no arguments). */
void zepo_project_set_entrypoint_arguments(ZepoProject* project, char** argv);
/* The stored arguments (owned by the project, NULL-terminated). */
char** zepo_project_get_entrypoint_arguments(ZepoProject* project);

/* A new root view for `project` (a floating GtkWidget reference). */
GtkWidget* zepo_view_new(ZepoProject* project);
void zepo_view_set_background_color(GtkWidget* view, const GdkRGBA* color);

/* The registrar of the plug-in `name` on the view (a new reference). */
ZepoPluginRegistrar* zepo_plugin_registry_get_registrar_for_plugin(GtkWidget* view, const gchar* name);
GtkWidget* zepo_plugin_registrar_get_view(ZepoPluginRegistrar* registrar);
const gchar* zepo_plugin_registrar_get_name(ZepoPluginRegistrar* registrar);

/* The native plug-ins (in-process services), registered in this order. */
void zepo_audio_plugin_register_with_registrar(ZepoPluginRegistrar* registrar);
void zepo_webrtc_plugin_register_with_registrar(ZepoPluginRegistrar* registrar);
void zepo_gtk_application_plugin_register_with_registrar(ZepoPluginRegistrar* registrar);
void zepo_livekit_plugin_register_with_registrar(ZepoPluginRegistrar* registrar);
void zepo_screen_info_plugin_register_with_registrar(ZepoPluginRegistrar* registrar);
void zepo_crash_report_plugin_register_with_registrar(ZepoPluginRegistrar* registrar);
void zepo_url_launcher_plugin_register_with_registrar(ZepoPluginRegistrar* registrar);
void zepo_window_manager_plugin_register_with_registrar(ZepoPluginRegistrar* registrar);

G_END_DECLS

#ifdef __cplusplus
#include <string>
#include <vector>

namespace zepo::ui {
class RootView;
}

namespace zepo {
/* The application's entry point: builds the root of what `view` shows.
 * `args` are the entry-point arguments, which it does not read. Defined by
 * the application (app/entry.cpp). */
void appMain(ui::RootView& view, const std::vector<std::string>& args);
}  // namespace zepo
#endif

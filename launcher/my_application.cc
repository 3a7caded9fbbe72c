/*
 * Puts one window around an embedded view, under GApplication's single-instance rules. A start
 * first reaches the local command-line handler, which stores the arguments, registers and then
 * activates; activation raises the window already there or builds the window, view and plug-ins.
 * The project reads the stored arguments during activation, so they have to be set before it. A
 * new window stays hidden until the view reports its first frame.
 */
#include "launcher/my_application.h"

#include <string.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "app/ui/embedding.h"

#ifndef ZEPO_APP_ID
#define ZEPO_APP_ID "app.zepo.Zepo"
#endif

// parent_instance has to stay first: GObject casts treat a pointer to this struct as a pointer to
// its parent.
struct _MyApplication {
  GtkApplication parent_instance;
  // Owned string vector, replaced on each local command line and freed in dispose.
  char** entrypoint_arguments;
};

// Also generates my_application_parent_class, through which the overrides below chain up.
G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

gboolean my_application_use_header_bar(gboolean is_x11_screen, const gchar* window_manager_name) {
  // g_strcmp0 accepts NULL, so an X11 screen with no known window manager name gets the plain
  // title. Off X11 the name is not looked at.
  if (is_x11_screen && g_strcmp0(window_manager_name, "GNOME Shell") != 0) return FALSE;
  return TRUE;
}

// The view's first frame is painted: show the window around it.
static void first_frame_cb(MyApplication* self, GtkWidget* view) {
  (void)self;
  gtk_widget_show(gtk_widget_get_toplevel(view));
}

void my_application_register_plugins(GtkWidget* view) {
  struct Entry {
    const char* name;
    void (*reg)(ZepoPluginRegistrar*);
  };
  static const Entry plugins[] = {
      {"AudioPlugin", zepo_audio_plugin_register_with_registrar},
      {"WebRtcPlugin", zepo_webrtc_plugin_register_with_registrar},
      {"GtkApplicationPlugin", zepo_gtk_application_plugin_register_with_registrar},
      {"LiveKitPlugin", zepo_livekit_plugin_register_with_registrar},
      {"ScreenInfoPlugin", zepo_screen_info_plugin_register_with_registrar},
      {"CrashReportPlugin", zepo_crash_report_plugin_register_with_registrar},
      {"UrlLauncherPlugin", zepo_url_launcher_plugin_register_with_registrar},
      {"WindowManagerPlugin", zepo_window_manager_plugin_register_with_registrar},
  };
  // The array takes over each registrar reference and releases them together, after the last
  // plug-in has registered.
  GPtrArray* registrars = g_ptr_array_new_with_free_func(g_object_unref);
  for (const Entry& p : plugins) {
    ZepoPluginRegistrar* r = zepo_plugin_registry_get_registrar_for_plugin(view, p.name);
    p.reg(r);
    g_ptr_array_add(registrars, r);
  }
  g_ptr_array_unref(registrars);
}

static void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);

  // A second start only raises the existing window.
  GList* windows = gtk_application_get_windows(GTK_APPLICATION(application));
  if (windows) {
    gtk_window_present(GTK_WINDOW(windows->data));
    return;
  }

  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

  gboolean is_x11 = FALSE;
  const gchar* wm_name = NULL;
#ifdef GDK_WINDOWING_X11
  // The window manager name may be asked for only on an X11 screen, hence the type check. On
  // Wayland the defaults FALSE and NULL remain, which selects the header bar.
  GdkScreen* screen = gtk_window_get_screen(window);
  if (screen != NULL && GDK_IS_X11_SCREEN(screen)) {
    is_x11 = TRUE;
    wm_name = gdk_x11_screen_get_window_manager_name(screen);
  }
#endif
  if (my_application_use_header_bar(is_x11, wm_name)) {
    GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
    // The window is later shown with gtk_widget_show, which does not show children, so the header
    // bar and the view are each shown on their own.
    gtk_widget_show(GTK_WIDGET(header_bar));
    gtk_header_bar_set_title(header_bar, "Zepo");
    gtk_header_bar_set_show_close_button(header_bar, TRUE);
    gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
  } else {
    gtk_window_set_title(window, "Zepo");
  }

  gtk_window_set_default_size(window, 1280, 720);

  ZepoProject* project = zepo_project_new();
  zepo_project_set_entrypoint_arguments(project, self->entrypoint_arguments);

  GtkWidget* view = zepo_view_new(project);
  GdkRGBA background;
  gdk_rgba_parse(&background, "#000000");
  zepo_view_set_background_color(view, &background);
  gtk_widget_show(view);
  gtk_container_add(GTK_CONTAINER(window), view);

  // The window is shown once the application has drawn its first frame.
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb), self);
  // The window is still hidden, so nothing else would realize the view yet. Realizing it here
  // creates its GDK resources so that it can start drawing; the signal is connected first so that
  // the first frame cannot be missed.
  gtk_widget_realize(view);

  my_application_register_plugins(view);

  gtk_widget_grab_focus(view);
  g_object_unref(project);
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
  MyApplication* self = MY_APPLICATION(application);
  // The program name is not an entry-point argument (a process may be
  // started with no arguments at all, not even its name).
  g_strfreev(self->entrypoint_arguments);
  // For {"zepo", "--a", NULL} this stores {"--a"}. For {NULL} it copies the empty vector as it is,
  // since adding 1 would step past the terminator.
  self->entrypoint_arguments = g_strdupv((*arguments)[0] != NULL ? *arguments + 1 : *arguments);

  g_autoptr(GError) error = NULL;
  // Activation needs a registered application; registering also settles whether this process is
  // the primary instance or a remote one.
  if (!g_application_register(application, NULL, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    // TRUE means the command line is fully handled, so the run ends with exit status 1.
    return TRUE;
  }

  // In a remote instance this is forwarded to the primary, whose activate handler then presents
  // its existing window.
  g_application_activate(application);
  *exit_status = 0;
  // Let the command line reach the primary instance's handlers.
  return FALSE;
}

// GTK initialises itself in the parent's startup, so this chain-up must stay.
static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

static void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  // Dispose can run more than once; clearing the pointer makes a second run do nothing here.
  g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

// G_DEFINE_TYPE needs this function, but GObject zero-fills new instances, so entrypoint_arguments
// is already NULL.
static void my_application_init(MyApplication* self) { (void)self; }

// The vector is still owned by the application, and the next local command line frees it.
gchar** my_application_get_entrypoint_arguments(MyApplication* self) { return self->entrypoint_arguments; }

MyApplication* my_application_new_with_id(const gchar* application_id) {
  // Set before any window exists, because GTK uses the program name to identify windows to the
  // desktop.
  g_set_prgname(application_id);
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", application_id, "flags",
                                     G_APPLICATION_HANDLES_OPEN | G_APPLICATION_HANDLES_COMMAND_LINE, NULL));
}

MyApplication* my_application_new(void) { return my_application_new_with_id(ZEPO_APP_ID); }

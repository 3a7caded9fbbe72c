/*
 * Exposes the C++ root view to a C launcher through GObject types. The launcher fills a project
 * with arguments and passes it to zepo_view_new, which copies them, ties the project's lifetime to
 * the widget and runs the application's entry point before returning. Arguments therefore have to
 * be set before the view is made. Registrars come later, from the finished view, and refer to it
 * without keeping it alive.
 */
#include "app/ui/embedding.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/rt/error_sink.hpp"
#include "app/ui/root_view.hpp"

struct _ZepoProject {
  GObject parent_instance;
  char** args;
};

G_DEFINE_TYPE(ZepoProject, zepo_project, G_TYPE_OBJECT)

static void zepo_project_finalize(GObject* object) {
  ZepoProject* self = ZEPO_PROJECT(object);
  g_clear_pointer(&self->args, g_strfreev);
  G_OBJECT_CLASS(zepo_project_parent_class)->finalize(object);
}

static void zepo_project_class_init(ZepoProjectClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = zepo_project_finalize;
}

// Starts with a vector holding just its terminator, so args stays non-null and callers can walk it
// without a null check.
static void zepo_project_init(ZepoProject* self) { self->args = g_new0(char*, 1); }

ZepoProject* zepo_project_new(void) { return ZEPO_PROJECT(g_object_new(ZEPO_TYPE_PROJECT, nullptr)); }

void zepo_project_set_entrypoint_arguments(ZepoProject* project, char** argv) {
  g_return_if_fail(ZEPO_IS_PROJECT(project));
  g_strfreev(project->args);
  project->args = argv ? g_strdupv(argv) : g_new0(char*, 1);
}

char** zepo_project_get_entrypoint_arguments(ZepoProject* project) {
  g_return_val_if_fail(ZEPO_IS_PROJECT(project), nullptr);
  return project->args;
}

// The registrar owns its copy of the name but not the view: the pointer turns null once the widget
// is finalized.
struct _ZepoPluginRegistrar {
  GObject parent_instance;
  GtkWidget* view;  // weak
  gchar* name;
};

G_DEFINE_TYPE(ZepoPluginRegistrar, zepo_plugin_registrar, G_TYPE_OBJECT)

static void zepo_plugin_registrar_finalize(GObject* object) {
  ZepoPluginRegistrar* self = ZEPO_PLUGIN_REGISTRAR(object);
  // GLib holds the address of this field, so it must be unregistered before the instance is freed.
  // A null view means the widget went first and nothing is registered any more.
  if (self->view) g_object_remove_weak_pointer(G_OBJECT(self->view), reinterpret_cast<gpointer*>(&self->view));
  g_free(self->name);
  G_OBJECT_CLASS(zepo_plugin_registrar_parent_class)->finalize(object);
}

static void zepo_plugin_registrar_class_init(ZepoPluginRegistrarClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = zepo_plugin_registrar_finalize;
}

static void zepo_plugin_registrar_init(ZepoPluginRegistrar*) {}

GtkWidget* zepo_view_new(ZepoProject* project) {
  g_return_val_if_fail(ZEPO_IS_PROJECT(project), nullptr);
  zepo::ui::RootView::initToolkit();
  auto* view = Gtk::manage(new zepo::ui::RootView());
  std::vector<std::string> args;
  for (char** a = project->args; a && *a; ++a) args.emplace_back(*a);
  view->setArguments(args);
  // The view keeps the project for its lifetime.
  g_object_set_data_full(G_OBJECT(view->gobj()), "zepo-project", g_object_ref(project), g_object_unref);
  // Runs last, so that the entry point finds the arguments and the project reference already
  // attached to the view.
  zepo::rt::runGuarded("appMain", [&] { zepo::appMain(*view, args); });
  return GTK_WIDGET(view->gobj());
}

void zepo_view_set_background_color(GtkWidget* widget, const GdkRGBA* color) {
  auto* view = zepo::ui::RootView::fromWidget(widget);
  g_return_if_fail(view != nullptr && color != nullptr);
  // Clamps before scaling, so 1.2 gives 255 and 0.5 gives 127.5, rounded to 128.
  auto ch = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  view->setBackgroundColor(zepo::ui::Color::fromARGB(ch(color->alpha), ch(color->red), ch(color->green),
                                                     ch(color->blue)));
}

// Each successful call makes a new registrar, even for a name asked for before; the caller owns
// the reference.
ZepoPluginRegistrar* zepo_plugin_registry_get_registrar_for_plugin(GtkWidget* view, const gchar* name) {
  g_return_val_if_fail(zepo::ui::RootView::fromWidget(view) != nullptr, nullptr);
  zepo::ui::RootView::fromWidget(view)->plugins().recordRegistrar(name);
  auto* r = ZEPO_PLUGIN_REGISTRAR(g_object_new(ZEPO_TYPE_PLUGIN_REGISTRAR, nullptr));
  r->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&r->view));
  r->name = g_strdup(name);
  return r;
}

GtkWidget* zepo_plugin_registrar_get_view(ZepoPluginRegistrar* registrar) {
  g_return_val_if_fail(ZEPO_IS_PLUGIN_REGISTRAR(registrar), nullptr);
  return registrar->view;
}

const gchar* zepo_plugin_registrar_get_name(ZepoPluginRegistrar* registrar) {
  g_return_val_if_fail(ZEPO_IS_PLUGIN_REGISTRAR(registrar), nullptr);
  return registrar->name;
}

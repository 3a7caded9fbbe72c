// The root view in a real GTK window under a virtual display: GDK input
// reaches gestures and hover, entries float over text fields, the frame
// clock drives animations.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <functional>
#include <optional>

#include "app/ui/gestures.hpp"
#include "app/ui/root_view.hpp"
#include "session.hpp"

namespace zepo::test {
namespace {

using namespace zepo::ui;

// Runs the main loop until `state` holds (bounded by the session's patience):
// what the window does next comes from GTK's idle work and frame clock, so
// the test waits for its result, never for a fixed time.
bool pumpUntil(const std::function<bool()>& state) {
  return waitFor([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return state();
  });
}

void sendButton(GtkWidget* canvas, GdkEventType type, double x, double y) {
  GdkEvent* ev = gdk_event_new(type);
  ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(canvas)));
  ev->button.send_event = TRUE;
  ev->button.time = guint32(g_get_monotonic_time() / 1000);
  ev->button.x = x;
  ev->button.y = y;
  ev->button.button = 1;
  ev->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
  gtk_widget_event(canvas, ev);
  gdk_event_free(ev);
}

void sendMotion(GtkWidget* canvas, double x, double y) {
  GdkEvent* ev = gdk_event_new(GDK_MOTION_NOTIFY);
  ev->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(canvas)));
  ev->motion.send_event = TRUE;
  ev->motion.time = guint32(g_get_monotonic_time() / 1000);
  ev->motion.x = x;
  ev->motion.y = y;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
  gtk_widget_event(canvas, ev);
  gdk_event_free(ev);
}

TEST(RootView, InputEntriesAndFrameClockInARealWindow) {
  if (!processSession()) GTEST_SKIP() << "no private session (dbus-daemon, Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  RootView::initToolkit();

  int taps = 0, enters = 0;
  std::string typed;
  auto button = make<GestureDetector>(make<SizedBox>(200.0, 80.0, Box::color(Color(0xFF4FD1C5))),
                                      HitBehavior::opaque);
  button->onTap = [&] { ++taps; };
  button->setKey("button");
  auto hover = make<MouseRegion>(button, "pointer");
  hover->onEnter = [&](const PointerEvent&) { ++enters; };
  TextField::Options opt;
  opt.placeholder = "Username";
  auto field = make<TextField>(opt);
  field->onChanged = [&](const std::string& t) { typed = t; };
  auto fieldBox = make<SizedBox>(300.0, 40.0, field);
  fieldBox->setKey("field");
  auto root = make<Stack>(std::vector<NodePtr>{
      make<Positioned>(Positioned::Edges{100, 100, {}, {}, {}, {}}, hover),
      make<Positioned>(Positioned::Edges{100, 300, {}, {}, {}, {}}, fieldBox)});

  auto* window = new Gtk::Window();
  window->set_default_size(640, 480);
  auto* view = Gtk::manage(new RootView());
  view->setRoot(root);
  bool firstFrame = false;
  view->signalFirstFrame().connect([&] { firstFrame = true; });
  window->add(*view);
  view->show();
  gtk_widget_realize(GTK_WIDGET(view->gobj()));
  EXPECT_TRUE(pumpUntil([&] { return firstFrame; }));
  EXPECT_FALSE(window->get_visible());
  window->show();
  ASSERT_TRUE(pumpUntil([&] { return window->get_mapped() && view->get_allocated_width() == 640; }));

  GtkWidget* canvas = gtk_bin_get_child(GTK_BIN(view->gobj()));
  std::optional<Rect> r;
  ASSERT_TRUE(pumpUntil([&] { return (r = view->tree().rectOf("button")).has_value(); }));
  EXPECT_EQ(*r, Rect(100, 100, 200, 80));
  sendMotion(canvas, 150, 130);
  EXPECT_EQ(enters, 1);
  sendButton(canvas, GDK_BUTTON_PRESS, 150, 130);
  sendButton(canvas, GDK_BUTTON_RELEASE, 150, 130);
  EXPECT_EQ(taps, 1);
  sendButton(canvas, GDK_BUTTON_PRESS, 50, 50);  // outside
  sendButton(canvas, GDK_BUTTON_RELEASE, 50, 50);
  EXPECT_EQ(taps, 1);

  // The entry floats over the field's box and reports typing.
  auto* entry = static_cast<Gtk::Entry*>(field->entry);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(pumpUntil([&] { return entry->get_mapped() && entry->get_allocated_width() > 1; }));
  int ex = -1, ey = -1;
  entry->translate_coordinates(*view, 0, 0, ex, ey);
  EXPECT_EQ(ex, 100);
  EXPECT_EQ(ey, 300);
  EXPECT_EQ(entry->get_allocated_width(), 300);
  EXPECT_EQ(entry->get_allocated_height(), 40);
  entry->set_text("quelt");
  EXPECT_EQ(typed, "quelt");
  EXPECT_EQ(field->text(), "quelt");
  field->setText("boli");
  pumpUntil([&] { return entry->get_text() == "boli"; });
  EXPECT_EQ(entry->get_text(), "boli");

  // Animations run on the frame clock.
  AnimationController c(view->frameTicker(), std::chrono::milliseconds(100));
  c.forward();
  EXPECT_TRUE(pumpUntil([&] { return c.isCompleted(); }));

  // What was painted: the button's colour at its centre, black elsewhere.
  Image frame;
  pumpUntil([&] { return (frame = view->snapshot()) && frame.pixel(200, 140) == Color(0xFF4FD1C5); });
  EXPECT_EQ(frame.pixel(200, 140), Color(0xFF4FD1C5));
  EXPECT_EQ(frame.pixel(20, 20), Color(0xFF000000));
  delete window;
}

}  // namespace
}  // namespace zepo::test

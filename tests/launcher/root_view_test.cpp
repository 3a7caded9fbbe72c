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


// A node that fills its box with a colour and counts its layouts and paints.
class Swatch : public Node {
 public:
  explicit Swatch(Color c) : color_(c) {}
  void setColor(Color c) {
    color_ = c;
    markNeedsPaint();
  }
  void paint(PaintContext& ctx) override {
    ++paints;
    color_.apply(ctx.cr);
    cairo_rectangle(ctx.cr, 0, 0, size().width, size().height);
    cairo_fill(ctx.cr);
  }
  int paints = 0, layouts = 0;

 protected:
  Size performLayout(const BoxConstraints& c) override {
    ++layouts;
    return c.constrain({40, 40});
  }

 private:
  Color color_;
};

// The colour the window shows at (x, y) of the canvas.
Color onScreen(GtkWidget* canvas, int x, int y) {
  GdkPixbuf* p = gdk_pixbuf_get_from_window(gtk_widget_get_window(canvas), x, y, 1, 1);
  if (!p) return Color(0);
  const guchar* px = gdk_pixbuf_read_pixels(p);
  const Color c = Color::fromARGB(255, px[0], px[1], px[2]);
  g_object_unref(p);
  return c;
}

// Steps made by timers between frames (a pulse, a clock) show on the screen
// from one pass of the main loop each: no frame-clock cycle, no draw signal
// over the widgets, and only the changed node is painted, none laid out.
// What the window shows then is what a whole repaint shows.
TEST(RootView, SparseStepsReachTheScreenWithoutAFrameClockCycle) {
  if (!processSession()) GTEST_SKIP() << "no private session (dbus-daemon, Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  RootView::initToolkit();

  const Color back(0xFF203040), first(0xFFC04020);
  auto stepped = make<Swatch>(first);
  auto still = make<Swatch>(Color(0xFF30A050));
  auto root = make<Stack>(std::vector<NodePtr>{
      make<Box>(Decoration{back}),
      make<Positioned>(Positioned::Edges{60, 60, {}, {}, {}, {}}, stepped),
      make<Positioned>(Positioned::Edges{200, 60, {}, {}, {}, {}}, still)});
  auto* window = new Gtk::Window();
  window->set_default_size(320, 240);
  auto* view = Gtk::manage(new RootView());
  view->setRoot(root);
  window->add(*view);
  view->show();
  window->show();
  GtkWidget* canvas = gtk_bin_get_child(GTK_BIN(view->gobj()));
  ASSERT_TRUE(pumpUntil([&] {
    return gtk_widget_get_mapped(canvas) && view->get_allocated_width() == 320 &&
           onScreen(canvas, 80, 80) == first && onScreen(canvas, 220, 80) == Color(0xFF30A050);
  }));

  int draws = 0;
  const gulong drawHandler = g_signal_connect(canvas, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer n) {
                                                ++*static_cast<int*>(n);
                                                return FALSE;
                                              }),
                                              &draws);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(canvas);
  const gint64 frames = gdk_frame_clock_get_frame_counter(clock);
  const int stillPaints = still->paints, stillLayouts = still->layouts, steppedLayouts = stepped->layouts;
  const int steppedPaints = stepped->paints;

  const Color steps[] = {Color(0xFF10E0E0), Color(0xFFE0E010), Color(0xFF8020C0)};
  for (const Color& c : steps) {
    bool stepped_ = false;
    view->scheduler().schedule(std::chrono::milliseconds(20), [&] {
      stepped->setColor(c);
      stepped_ = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return stepped_ && onScreen(canvas, 80, 80) == c; }));
  }
  EXPECT_EQ(draws, 0);
  EXPECT_EQ(gdk_frame_clock_get_frame_counter(clock), frames);
  EXPECT_EQ(stepped->paints, steppedPaints + 3);
  EXPECT_EQ(still->paints, stillPaints);
  EXPECT_EQ(still->layouts, stillLayouts);
  EXPECT_EQ(stepped->layouts, steppedLayouts);

  // The screen shows what a whole repaint of the tree shows.
  Tree whole;
  whole.setSize({320, 240});
  auto copy = make<Stack>(std::vector<NodePtr>{
      make<Box>(Decoration{back}), make<Positioned>(Positioned::Edges{60, 60, {}, {}, {}, {}}, make<Swatch>(steps[2])),
      make<Positioned>(Positioned::Edges{200, 60, {}, {}, {}, {}}, make<Swatch>(Color(0xFF30A050)))});
  whole.setRoot(copy);
  Image expected = Image::create(320, 240);
  cairo_t* cr = cairo_create(expected.surface());
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  whole.paint(cr);
  cairo_destroy(cr);
  GdkPixbuf* shown = gdk_pixbuf_get_from_window(gtk_widget_get_window(canvas), 0, 0, 320, 240);
  ASSERT_NE(shown, nullptr);
  const int stride = gdk_pixbuf_get_rowstride(shown), channels = gdk_pixbuf_get_n_channels(shown);
  const guchar* px = gdk_pixbuf_read_pixels(shown);
  int differing = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const guchar* p = px + y * stride + x * channels;
      if (!(Color::fromARGB(255, p[0], p[1], p[2]) == expected.pixel(x, y))) ++differing;
    }
  g_object_unref(shown);
  EXPECT_EQ(differing, 0);

  g_signal_handler_disconnect(canvas, drawHandler);
  delete window;
}

}  // namespace
}  // namespace zepo::test

// The root view in a real GTK window under a virtual display: GDK input
// reaches gestures and hover, entries float over text fields, the frame
// clock drives animations.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/ui/gestures.hpp"
#include "app/ui/root_view.hpp"
#include "session.hpp"

// After gtkmm, whose names the X headers' macros would spoil.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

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

// What the X server holds for a `width` x `height` area at (x, y) of the
// canvas, read from its native window (no toolkit or drawing library copy
// of it in between).
std::vector<Color> serverPixels(GtkWidget* canvas, int x, int y, int width, int height) {
  std::vector<Color> out;
  GdkWindow* win = gtk_widget_get_window(canvas);
  int ox = 0, oy = 0;
  while (win && !gdk_window_has_native(win)) {
    int wx = 0, wy = 0;
    gdk_window_get_position(win, &wx, &wy);
    ox += wx;
    oy += wy;
    win = gdk_window_get_parent(win);
  }
  if (!win || !GDK_IS_X11_WINDOW(win)) return out;
  XImage* image = XGetImage(GDK_WINDOW_XDISPLAY(win), GDK_WINDOW_XID(win), ox + x, oy + y, unsigned(width),
                            unsigned(height), AllPlanes, ZPixmap);
  if (!image) return out;
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px) {
      const unsigned long v = XGetPixel(image, px, py);
      out.push_back(Color(std::uint32_t(0xFF000000u | (v & 0xFFFFFFu))));
    }
  XDestroyImage(image);
  return out;
}

// The colour the window shows at (x, y) of the canvas.
Color onScreen(GtkWidget* canvas, int x, int y) {
  auto p = serverPixels(canvas, x, y, 1, 1);
  return p.empty() ? Color(0) : p[0];
}

// A 320x240 window of two swatches on a coloured ground, the left one
// stepped by timers, and a small entry in its own window over the canvas
// with its top left corner at `entryAt`.
struct SteppedWindow {
  static constexpr int kWidth = 320, kHeight = 240;
  const Color back{0xFF203040}, first{0xFFC04020}, stillColor{0xFF30A050};
  std::shared_ptr<Swatch> stepped = make<Swatch>(first);
  std::shared_ptr<Swatch> still = make<Swatch>(stillColor);
  Gtk::Window* window = new Gtk::Window();
  RootView* view = Gtk::manage(new RootView());
  Gtk::Entry* entry = Gtk::manage(new Gtk::Entry());
  GtkWidget* canvas = nullptr;
  Rect entryRect;

  explicit SteppedWindow(Point entryAt) {
    view->setRoot(scene(first));
    window->set_default_size(kWidth, kHeight);
    entry->set_halign(Gtk::ALIGN_START);
    entry->set_valign(Gtk::ALIGN_START);
    entry->set_margin_start(int(entryAt.x));
    entry->set_margin_top(int(entryAt.y));
    entry->set_width_chars(2);
    entry->set_text("ab");
    view->add_overlay(*entry);
    entry->show();
    window->add(*view);
    view->show();
    window->show();
    canvas = gtk_bin_get_child(GTK_BIN(view->gobj()));
  }
  ~SteppedWindow() { delete window; }

  // The tree with the stepped swatch in `c` (the view's own, or a copy).
  NodePtr scene(Color c) {
    return make<Stack>(std::vector<NodePtr>{
        make<Box>(Decoration{back}),
        make<Positioned>(Positioned::Edges{60, 60, {}, {}, {}, {}}, c == first ? stepped : make<Swatch>(c)),
        make<Positioned>(Positioned::Edges{200, 60, {}, {}, {}, {}}, c == first ? still : make<Swatch>(stillColor))});
  }

  bool shown() {
    if (!pumpUntil([&] {
          return gtk_widget_get_mapped(canvas) && entry->get_mapped() && view->get_allocated_width() == kWidth &&
                 onScreen(canvas, 70, 70) == first && onScreen(canvas, 220, 70) == stillColor;
        }))
      return false;
    int ex = -1, ey = -1;
    entry->translate_coordinates(*view, 0, 0, ex, ey);
    entryRect = Rect(ex, ey, entry->get_allocated_width(), entry->get_allocated_height());
    return true;
  }

  bool inEntry(int x, int y) const { return entryRect.contains({x + 0.5, y + 0.5}); }

  // What the window shows: pixels read back from the X server.
  std::vector<Color> pixels() const { return serverPixels(canvas, 0, 0, kWidth, kHeight); }

  // The scene with the stepped swatch in `c`, painted whole.
  Image repainted(Color c) {
    Tree whole;
    whole.setSize({double(kWidth), double(kHeight)});
    whole.setRoot(scene(c));
    Image expected = Image::create(kWidth, kHeight);
    cairo_t* cr = cairo_create(expected.surface());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    whole.paint(cr);
    cairo_destroy(cr);
    return expected;
  }

  // Sets the stepped swatch to `c` from a timer of the view's scheduler and
  // runs the main loop until that timer ran.
  bool step(Color c) {
    bool done = false;
    view->scheduler().schedule(std::chrono::milliseconds(20), [&] {
      stepped->setColor(c);
      done = true;
    });
    return waitFor([&] {
      g_main_context_iteration(nullptr, FALSE);
      return done;
    });
  }
};

const Color kSteps[] = {Color(0xFF10E0E0), Color(0xFFE0E010), Color(0xFF8020C0)};

// Steps made by timers between frames (a pulse, a clock) show on the screen
// from the timer's own pass of the main loop: no frame-clock cycle, no draw
// signal over the widgets, and only the changed node is painted, none laid
// out. An entry elsewhere over the canvas keeps its pixels; the rest of the
// window shows what a whole repaint shows.
TEST(RootView, SparseStepsReachTheScreenWithoutAFrameClockCycle) {
  if (!processSession()) GTEST_SKIP() << "no private session (dbus-daemon, Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  RootView::initToolkit();
  SteppedWindow w({210, 84});
  ASSERT_TRUE(w.shown());
  const std::vector<Color> before = w.pixels();
  ASSERT_EQ(before.size(), size_t(w.kWidth * w.kHeight));

  int draws = 0;
  // The toplevel's own handler runs before it draws its children.
  const gulong drawHandler = g_signal_connect(w.window->gobj(), "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer n) {
                                                ++*static_cast<int*>(n);
                                                return FALSE;
                                              }),
                                              &draws);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(w.canvas);
  const gint64 frames = gdk_frame_clock_get_frame_counter(clock);
  const int stillPaints = w.still->paints, stillLayouts = w.still->layouts, steppedLayouts = w.stepped->layouts;
  const int steppedPaints = w.stepped->paints;
  for (const Color& c : kSteps) {
    ASSERT_TRUE(w.step(c));
    EXPECT_EQ(onScreen(w.canvas, 70, 70), c);  // no further pass of the loop
  }
  EXPECT_EQ(draws, 0);
  EXPECT_EQ(gdk_frame_clock_get_frame_counter(clock), frames);
  EXPECT_EQ(w.stepped->paints, steppedPaints + 3);
  EXPECT_EQ(w.still->paints, stillPaints);
  EXPECT_EQ(w.still->layouts, stillLayouts);
  EXPECT_EQ(w.stepped->layouts, steppedLayouts);

  const Image expected = w.repainted(kSteps[2]);
  const std::vector<Color> shown = w.pixels();
  ASSERT_EQ(shown.size(), before.size());
  int differing = 0, entryChanged = 0;
  for (int y = 0; y < w.kHeight; ++y)
    for (int x = 0; x < w.kWidth; ++x) {
      const size_t i = size_t(y) * w.kWidth + x;
      if (w.inEntry(x, y)) entryChanged += !(shown[i] == before[i]);
      else differing += !(shown[i] == expected.pixel(x, y));
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(entryChanged, 0);
  g_signal_handler_disconnect(w.window->gobj(), drawHandler);
}

// A step under an entry shows the entry over the new pixels, as a whole
// redraw of the window does, and the rest as a whole repaint of the tree.
TEST(RootView, SparseStepsUnderAnEntryKeepTheEntryOverThem) {
  if (!processSession()) GTEST_SKIP() << "no private session (dbus-daemon, Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  RootView::initToolkit();
  SteppedWindow w({84, 84});
  ASSERT_TRUE(w.shown());
  ASSERT_TRUE(w.inEntry(90, 90));
  for (const Color& c : kSteps) ASSERT_TRUE(w.step(c));
  ASSERT_TRUE(pumpUntil([&] { return onScreen(w.canvas, 70, 70) == kSteps[2] && !w.view->tree().frameRequested(); }));
  const std::vector<Color> stepped = w.pixels();

  int draws = 0;
  // The toplevel's own handler runs before it draws its children.
  const gulong drawHandler = g_signal_connect(w.window->gobj(), "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer n) {
                                                ++*static_cast<int*>(n);
                                                return FALSE;
                                              }),
                                              &draws);
  gtk_widget_queue_draw(GTK_WIDGET(w.window->gobj()));
  ASSERT_TRUE(pumpUntil([&] { return draws > 0; }));
  const std::vector<Color> redrawn = w.pixels();
  g_signal_handler_disconnect(w.window->gobj(), drawHandler);
  ASSERT_EQ(stepped.size(), size_t(w.kWidth * w.kHeight));
  ASSERT_EQ(redrawn.size(), stepped.size());

  const Image expected = w.repainted(kSteps[2]);
  int differing = 0, entryDiffering = 0;
  for (int y = 0; y < w.kHeight; ++y)
    for (int x = 0; x < w.kWidth; ++x) {
      const size_t i = size_t(y) * w.kWidth + x;
      entryDiffering += !(stepped[i] == redrawn[i]);
      if (!w.inEntry(x, y)) differing += !(stepped[i] == expected.pixel(x, y));
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(entryDiffering, 0);
}

// With the keys file written at most once an interval (as the measuring
// scripts have it), a key that comes is written after its frame, while a
// keyed box that only moved waits for the interval.
TEST(RootView, AKeyThatComesIsWrittenAtOnceAndAMoveWaitsForTheInterval) {
  if (!processSession()) GTEST_SKIP() << "no private session (dbus-daemon, Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  RootView::initToolkit();
  gchar* dir = g_dir_make_tmp("zepo-keys-XXXXXX", nullptr);
  const std::string keysFile = std::string(dir) + "/keys.json";
  g_free(dir);
  // Read by the view when it is made; an interval of ten minutes.
  g_setenv("ZEPO_KEYS_FILE", keysFile.c_str(), TRUE);
  g_setenv("ZEPO_KEYS_FILE_INTERVAL_MS", "600000", TRUE);
  auto* window = new Gtk::Window();
  window->set_default_size(320, 240);
  auto* view = Gtk::manage(new RootView());
  g_unsetenv("ZEPO_KEYS_FILE");
  g_unsetenv("ZEPO_KEYS_FILE_INTERVAL_MS");
  // The boxes keyed "a" at `ax`, and "b" when asked for.
  auto scene = [](double ax, bool withB) {
    auto a = make<SizedBox>(40.0, 30.0, Box::color(Color(0xFF4FD1C5)));
    a->setKey("a");
    std::vector<NodePtr> children{make<Positioned>(Positioned::Edges{ax, 10, {}, {}, {}, {}}, a)};
    if (withB) {
      auto b = make<SizedBox>(20.0, 20.0, Box::color(Color(0xFFE2574C)));
      b->setKey("b");
      children.push_back(make<Positioned>(Positioned::Edges{10, 100, {}, {}, {}, {}}, b));
    }
    return make<Stack>(children);
  };
  // The file's left edge of a key, when it lists it.
  auto written = [&](const std::string& key) -> std::optional<double> {
    std::ifstream in(keysFile);
    const auto keys = nlohmann::json::parse(in, nullptr, false);
    if (keys.is_discarded() || !keys.contains(key)) return std::nullopt;
    return keys[key]["left"].get<double>();
  };
  view->setRoot(scene(10, false));
  window->add(*view);
  window->show_all();
  ASSERT_TRUE(pumpUntil([&] { return written("a") == 10.0; }));

  // Moved: the frame shows it, the file waits.
  view->setRoot(scene(150, false));
  ASSERT_TRUE(pumpUntil([&] {
    const auto r = view->tree().rectOf("a");
    return r && r->left == 150 && !view->tree().frameRequested();
  }));
  EXPECT_EQ(written("a"), 10.0);

  // A key came: written after its frame, with where "a" is now.
  view->setRoot(scene(150, true));
  ASSERT_TRUE(pumpUntil([&] { return written("b").has_value(); }));
  EXPECT_EQ(written("a"), 150.0);
  delete window;
  std::filesystem::remove_all(std::filesystem::path(keysFile).parent_path());
}

}  // namespace
}  // namespace zepo::test

#include "app/ui/root_view.hpp"

#include <cairo.h>
#include <gdk/gdk.h>
#include <malloc.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::ui {

namespace {
const char* kViewKey = "zepo-root-view";

rt::Micros eventTime(guint32 ms) { return rt::Micros(std::int64_t(ms) * 1000); }

#ifdef GDK_WINDOWING_X11
// The view's toplevel window syncs its frames with the window manager when
// there is one.
void syncFramesWithWindowManager(GdkScreen* screen, gpointer view) {
  auto* canvas = gtk_bin_get_child(GTK_BIN(static_cast<RootView*>(view)->gobj()));
  GdkWindow* top = canvas ? gtk_widget_get_window(gtk_widget_get_toplevel(canvas)) : nullptr;
  if (!top || !GDK_IS_X11_WINDOW(top)) return;
  const std::string wm = gdk_x11_screen_get_window_manager_name(screen);
  gdk_x11_window_set_frame_sync_enabled(top, wm != "unknown");
}
#endif
}  // namespace

void RootView::initToolkit() {
  static bool done = false;
  if (done) return;
  done = true;
  Gtk::Main::init_gtkmm_internals();
}

RootView::RootView()
    : Glib::ObjectBase("ZepoRootView"),
      ticker_([] { return rt::Micros(g_get_monotonic_time()); }, [this] { ensureTicking(); }),
      previousTicker_(setTicker(&ticker_)),
      tree_(&ticker_, &scheduler_) {
  GType type = G_OBJECT_TYPE(gobj());
  if (!g_signal_lookup("first-frame", type))
    g_signal_new("first-frame", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  g_object_set_data(G_OBJECT(gobj()), kViewKey, this);

  canvas_.set_can_focus(true);
  canvas_.add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
                     Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::LEAVE_NOTIFY_MASK);
  canvas_.signal_draw().connect(sigc::mem_fun(*this, &RootView::onDraw), false);
  canvas_.signal_button_press_event().connect(sigc::mem_fun(*this, &RootView::onButtonPress), false);
  canvas_.signal_button_release_event().connect(sigc::mem_fun(*this, &RootView::onButtonRelease), false);
  canvas_.signal_motion_notify_event().connect(sigc::mem_fun(*this, &RootView::onMotion), false);
  canvas_.signal_scroll_event().connect(sigc::mem_fun(*this, &RootView::onScroll), false);
  canvas_.signal_leave_notify_event().connect(sigc::mem_fun(*this, &RootView::onLeave), false);
  canvas_.signal_realize().connect(sigc::mem_fun(*this, &RootView::attachClock));
  canvas_.signal_unrealize().connect(sigc::mem_fun(*this, &RootView::detachClock), false);
  add(canvas_);
  canvas_.show();
  set_can_focus(true);
  signal_get_child_position().connect(sigc::mem_fun(*this, &RootView::placeEntry), false);

  tree_.setGround(kDefaultBackground);
  tree_.setFrameRequester([this] { frameRequested(); });
  scheduler_.setAfterTask([this] { stepPainted(); });
  tree_.setCursorListener([this](const std::string& c) { setCursorName(c); });
  tree_.setTextFieldsListener([this] { syncEntries(); });

  if (const char* f = std::getenv("ZEPO_KEYS_FILE"); f && *f) keysFile_ = f;
  if (const char* ms = std::getenv("ZEPO_KEYS_FILE_INTERVAL_MS"); ms && *ms)
    keysInterval_ = std::max<std::int64_t>(0, std::atoll(ms)) * 1000;

  readAnimationSetting();
  if (auto settings = Gtk::Settings::get_default())
    settings->property_gtk_enable_animations().signal_changed().connect([this] { readAnimationSetting(); });
}

RootView::~RootView() {
  keysTimer_.disconnect();
  if (trimTask_) scheduler_.cancel(trimTask_);
  if (frameSource_) {
    g_source_destroy(frameSource_);
    g_source_unref(frameSource_);
  }
  detachClock();
  tree_.setRoot(nullptr);
  entries_.clear();
  setTicker(previousTicker_);
}

RootView* RootView::fromWidget(GtkWidget* w) {
  return w ? static_cast<RootView*>(g_object_get_data(G_OBJECT(w), kViewKey)) : nullptr;
}

void RootView::readAnimationSetting() {
  auto settings = Gtk::Settings::get_default();
  if (!settings) return;
  setAnimationsDisabled(!settings->property_gtk_enable_animations().get_value());
}

void RootView::setBackgroundColor(Color c) {
  tree_.setGround(c);
  tree_.markFullDamage();
  tree_.requestFrame();
  canvas_.queue_draw();
}

void RootView::frameRequested() {
  // Frames are painted on the frame clock; before the first frame the draw
  // handler paints everything.
  if (!firstFrameDone_) {
    canvas_.queue_draw();
    return;
  }
  if (ticker_.activeCount() > 0) ensureTicking();
  else if (showsDirectly()) askFrame();
  else if (clock_) gdk_frame_clock_request_phase(clock_, GDK_FRAME_CLOCK_PHASE_UPDATE);
  // Else the canvas asks once it is realized (attachClock).
}

void RootView::askFrame() {
  // One pass of the main loop after the change (and whatever else it made
  // change meanwhile), at the priority of GTK's own redraws. The source
  // stays attached for the view's life and reads the view's flag when the
  // loop prepares a pass: a frame costs no source made and freed, and no
  // wake-up of the loop (it is asked for from the loop's own thread).
  if (!frameSource_) {
    static GSourceFuncs funcs = {
        +[](GSource* source, gint* timeout) -> gboolean {
          *timeout = -1;
          return reinterpret_cast<FrameSource*>(source)->view->frameAsked_;
        },
        +[](GSource* source) -> gboolean { return reinterpret_cast<FrameSource*>(source)->view->frameAsked_; },
        +[](GSource* source, GSourceFunc, gpointer) -> gboolean {
          auto* self = reinterpret_cast<FrameSource*>(source)->view;
          self->frameAsked_ = false;
          if (self->ticker_.activeCount() > 0) return G_SOURCE_CONTINUE;  // the clock paints it
          if (self->tree_.frameRequested()) self->renderChanges();
          self->framesSettled();
          return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr, nullptr};
    frameSource_ = g_source_new(&funcs, sizeof(FrameSource));
    reinterpret_cast<FrameSource*>(frameSource_)->view = this;
    g_source_set_priority(frameSource_, GDK_PRIORITY_REDRAW);
    g_source_attach(frameSource_, nullptr);
  }
  frameAsked_ = true;
}

void RootView::stepPainted() {
  // A timer's step (a pulse) is shown from its own dispatch: waiting for the
  // frame's pass would turn the main loop once more for each step. Another
  // task due now goes first, and the frame's pass paints both.
  if (!frameAsked_ || ticker_.activeCount() > 0 || !tree_.frameRequested() || !showsDirectly() ||
      scheduler_.taskDue())
    return;
  frameAsked_ = false;
  renderChanges();
  framesSettled();
}

void RootView::on_realize() {
  Gtk::Overlay::on_realize();
  if (!firstFrameDone_ && !firstFrameQueued_) {
    firstFrameQueued_ = true;
    // Ahead of GTK's own layout and redraw; the view's scheduler runs it
    // guarded and drops it if the view goes away first.
    scheduler_.postWithPriority(G_PRIORITY_HIGH_IDLE, [this] { renderFirstFrame(); });
  }
}

void RootView::on_size_allocate(Gtk::Allocation& a) {
  Gtk::Overlay::on_size_allocate(a);
  tree_.setSize({double(a.get_width()), double(a.get_height())});
}

void RootView::renderFirstFrame() {
  if (firstFrameDone_) return;
  int w = get_allocated_width(), h = get_allocated_height();
  if (w <= 1 || h <= 1) {
    // Not allocated yet (the window is not shown): use the window's size.
    w = 1280;
    h = 720;
    if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel())) {
      int dw = -1, dh = -1;
      top->get_default_size(dw, dh);
      if (dw > 0 && dh > 0) {
        w = dw;
        h = dh;
      }
    }
  }
  render(w, h, std::max(1, get_scale_factor()));
  firstFrameDone_ = true;
  rt::runGuarded("first-frame", [&] { firstFrame_.emit(); });
  g_signal_emit_by_name(gobj(), "first-frame");
}

void RootView::render(int width, int height, int scale) {
  tree_.setSize({double(width), double(height)});
  if (!backing_ || backingW_ != width || backingH_ != height || backingScale_ != scale) {
    backing_ = Image();  // the old pixels go before the new ones are made
    backing_ = makeBacking(width * scale, height * scale, scale);
    backingW_ = width;
    backingH_ = height;
    backingScale_ = scale;
  }
  tree_.flushLayout();
  tree_.takeDamage(damage_);
  cairo_t* cr = cairo_create(backing_.surface());
  cairo_scale(cr, scale, scale);
  rt::runGuarded("paint", [&] { tree_.paint(cr); });
  cairo_destroy(cr);
  if (!keysFile_.empty()) keysChanged();
}

void RootView::renderChanges() {
  const int w = canvas_.get_allocated_width(), h = canvas_.get_allocated_height();
  const int scale = std::max(1, get_scale_factor());
  if (w <= 1 || h <= 1) {
    tree_.clearFrameRequest();  // the size allocation asks again
    return;
  }
  tree_.setSize({double(w), double(h)});
  bool partial = false;
  rt::runGuarded("layout", [&] {
    tree_.flushLayout();
    partial = backing_ && w == backingW_ && h == backingH_ && scale == backingScale_ && tree_.takeDamage(damage_);
  });
  if (!partial) {
    render(w, h, scale);
    canvas_.queue_draw();
    return;
  }
  damage_ = Tree::pixelAligned(damage_, scale, {double(w), double(h)});
  if (damage_.empty()) {
    tree_.clearFrameRequest();
    return;
  }
  // Paint again only inside the regions (the tree skips what lies outside).
  cairo_t* cr = cairo_create(backing_.surface());
  std::vector<cairo_rectangle_int_t> rects;
  rects.reserve(damage_.size());
  for (const Rect& r : damage_) {
    cairo_rectangle(cr, r.left * scale, r.top * scale, r.width * scale, r.height * scale);
    // The widget's coordinates are logical pixels.
    rects.push_back({int(std::floor(r.left)), int(std::floor(r.top)),
                     int(std::ceil(r.right())) - int(std::floor(r.left)),
                     int(std::ceil(r.bottom())) - int(std::floor(r.top))});
  }
  cairo_region_t* logical = cairo_region_create_rectangles(rects.data(), int(rects.size()));
  cairo_clip(cr);
  cairo_scale(cr, scale, scale);
  // The tree lays the background under what it paints afresh.
  rt::runGuarded("paint", [&] { tree_.paint(cr, &damage_); });
  cairo_destroy(cr);
  if (!keysFile_.empty()) keysChanged();
  if (!showNow(logical)) canvas_.queue_draw_region(Cairo::RefPtr<Cairo::Region>(new Cairo::Region(logical, true)));
  else cairo_region_destroy(logical);
}

bool RootView::showsDirectly() {
#ifdef GDK_WINDOWING_X11
  GdkWindow* win = canvas_.get_realized() ? gtk_widget_get_window(GTK_WIDGET(canvas_.gobj())) : nullptr;
  return !drawing_ && win && GDK_IS_X11_WINDOW(win) && backingForWindow_ && gdk_window_is_viewable(win);
#else
  return false;
#endif
}

void RootView::copyBacking(cairo_t* c) const {
  const int scale = backingScale_;
  cairo_save(c);
  cairo_scale(c, 1.0 / scale, 1.0 / scale);
  cairo_set_source_surface(c, backing_.surface(), 0, 0);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_paint(c);
  cairo_restore(c);
}

void RootView::takeCovered(cairo_region_t* region) {
  // GDK clips a window's drawing to the window, not around the windows of
  // its siblings over it.
  struct Covered {
    GtkWidget* canvas;
    cairo_region_t* region = nullptr;
  } covered{GTK_WIDGET(canvas_.gobj())};
  gtk_container_forall(
      GTK_CONTAINER(gobj()),
      +[](GtkWidget* child, gpointer data) {
        auto* c = static_cast<Covered*>(data);
        int x = 0, y = 0;
        if (child == c->canvas || !gtk_widget_get_mapped(child) ||
            !gtk_widget_translate_coordinates(child, c->canvas, 0, 0, &x, &y))
          return;
        const cairo_rectangle_int_t r{x, y, gtk_widget_get_allocated_width(child), gtk_widget_get_allocated_height(child)};
        if (!c->region) c->region = cairo_region_create();
        cairo_region_union_rectangle(c->region, &r);
      },
      &covered);
  if (!covered.region) return;
  cairo_region_intersect(covered.region, region);
  if (!cairo_region_is_empty(covered.region)) {
    cairo_region_subtract(region, covered.region);
    canvas_.queue_draw_region(Cairo::RefPtr<Cairo::Region>(new Cairo::Region(covered.region, false)));
  }
  cairo_region_destroy(covered.region);
}

bool RootView::showNow(cairo_region_t* region) {
  // On X11 the changed pixels go straight to the window: the frame costs no
  // pass of GTK's frame clock and draw signals over the widget tree. Where
  // a widget lies over the canvas (an entry, which may be transparent), GTK
  // draws the canvas and the widget over it again.
  if (!showsDirectly()) return false;
  takeCovered(region);
  if (cairo_region_is_empty(region)) return true;
  GdkWindow* win = gtk_widget_get_window(GTK_WIDGET(canvas_.gobj()));
  if (showSmall(win, region)) return true;
  GdkDrawingContext* dc = gdk_window_begin_draw_frame(win, region);
  cairo_t* c = gdk_drawing_context_get_cairo_context(dc);
  copyBacking(c);
  gdk_window_end_draw_frame(win, dc);
  return true;
}

bool RootView::putPixels(GdkWindow* win, cairo_region_t* region) {
#ifdef GDK_WINDOWING_X11
  // The rows go into the request itself (a plain image put): no shared
  // memory is handed to the server, so nothing is waited for before the
  // backing is drawn into again and no completion event comes back.
  if (!backing_) return false;
  GdkWindow* native = win;
  int ox = 0, oy = 0;  // the canvas's origin in its native window, logical pixels
  while (native && !gdk_window_has_native(native)) {
    int x = 0, y = 0;
    gdk_window_get_position(native, &x, &y);
    ox += x;
    oy += y;
    native = gdk_window_get_parent(native);
  }
  if (!native || !GDK_IS_X11_WINDOW(native)) return false;
  GdkVisual* visual = gdk_window_get_visual(native);
  const int depth = gdk_visual_get_depth(visual);
  guint32 red = 0, green = 0, blue = 0;
  gdk_visual_get_red_pixel_details(visual, &red, nullptr, nullptr);
  gdk_visual_get_green_pixel_details(visual, &green, nullptr, nullptr);
  gdk_visual_get_blue_pixel_details(visual, &blue, nullptr, nullptr);
  if ((depth != 24 && depth != 32) || red != 0xFF0000 || green != 0xFF00 || blue != 0xFF) return false;
  Display* dpy = GDK_WINDOW_XDISPLAY(native);
  const Window xid = GDK_WINDOW_XID(native);
  if (!putGc_ || putGcWindow_ != xid) {
    releasePutGc();
    putGc_ = XCreateGC(dpy, xid, 0, nullptr);
    putGcWindow_ = xid;
    putGcDisplay_ = dpy;
    if (!putGc_) return false;
  }
  cairo_surface_t* back = backing_.surface();
  XImage image{};
  image.width = cairo_image_surface_get_width(back);
  image.height = cairo_image_surface_get_height(back);
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(cairo_image_surface_get_data(back));
  image.byte_order = G_BYTE_ORDER == G_LITTLE_ENDIAN ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = depth;
  image.bytes_per_line = cairo_image_surface_get_stride(back);
  image.bits_per_pixel = 32;
  image.red_mask = red;
  image.green_mask = green;
  image.blue_mask = blue;
  if (!XInitImage(&image)) return false;
  // What of the canvas's window may be drawn on (inside its parents).
  cairo_region_t* shown = gdk_window_get_clip_region(win);
  cairo_region_intersect(shown, region);
  const int scale = backingScale_;
  const int n = cairo_region_num_rectangles(shown);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(shown, i, &r);
    const int x0 = std::clamp(r.x * scale, 0, image.width), y0 = std::clamp(r.y * scale, 0, image.height);
    const int x1 = std::clamp((r.x + r.width) * scale, 0, image.width);
    const int y1 = std::clamp((r.y + r.height) * scale, 0, image.height);
    if (x1 > x0 && y1 > y0)
      XPutImage(dpy, xid, static_cast<GC>(putGc_), &image, x0, y0, ox * scale + x0, oy * scale + y0, unsigned(x1 - x0), unsigned(y1 - y0));
  }
  cairo_region_destroy(shown);
  return true;
#else
  (void)win;
  (void)region;
  return false;
#endif
}

void RootView::releasePutGc() {
#ifdef GDK_WINDOWING_X11
  if (putGc_) XFreeGC(static_cast<Display*>(putGcDisplay_), static_cast<GC>(putGc_));
#endif
  putGc_ = nullptr;
  putGcWindow_ = 0;
  putGcDisplay_ = nullptr;
}

bool RootView::showSmall(GdkWindow* win, cairo_region_t* region) {
  // A small change (a pulse's step) is copied out of the backing into the
  // request that carries it (a plain image upload) instead of being read by
  // the server from the shared backing: drawing into the backing again then
  // needs no round trip to learn that the server has read it, and no
  // window-sized double buffer is made and freed for a few rows of pixels.
  // The source aliases the backing's rows as an image with no window-system
  // memory behind it; its format is the window's depth (an opaque window
  // takes the colour bytes and leaves the alpha byte, as its paint does).
  if (!backing_ || cairo_region_is_empty(region)) return false;
  cairo_rectangle_int_t ext;
  cairo_region_get_extents(region, &ext);
  const int scale = backingScale_;
  if (std::int64_t(ext.width) * ext.height * scale * scale > kSmallShowPixels) return false;
  if (putPixels(win, region)) return true;
  const int depth = gdk_visual_get_depth(gdk_window_get_visual(win));
  if (depth != 24 && depth != 32) return false;
  cairo_surface_t* back = backing_.surface();
  const int bw = cairo_image_surface_get_width(back), bh = cairo_image_surface_get_height(back);
  const int x0 = std::clamp(ext.x * scale, 0, bw), y0 = std::clamp(ext.y * scale, 0, bh);
  const int x1 = std::clamp((ext.x + ext.width) * scale, 0, bw), y1 = std::clamp((ext.y + ext.height) * scale, 0, bh);
  if (x1 <= x0 || y1 <= y0) return true;  // nothing of it lies on the canvas
  const int stride = cairo_image_surface_get_stride(back);
  unsigned char* rows = cairo_image_surface_get_data(back) + std::ptrdiff_t(y0) * stride + std::ptrdiff_t(x0) * 4;
  cairo_surface_t* part = cairo_image_surface_create_for_data(rows, depth == 24 ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                              x1 - x0, y1 - y0, stride);
  if (cairo_surface_status(part) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(part);
    return false;
  }
  // Straight onto the window's own surface, clipped to what of the canvas
  // is visible (GDK leaves out the windows stacked over it) and to the
  // change.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  cairo_t* c = gdk_cairo_create(win);
  G_GNUC_END_IGNORE_DEPRECATIONS
  clipToDeviceRegion(c, region);
  cairo_scale(c, 1.0 / scale, 1.0 / scale);
  cairo_set_source_surface(c, part, x0, y0);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_paint(c);
  cairo_destroy(c);
  cairo_surface_destroy(part);
  return true;
}

Image RootView::makeBacking(int pixelWidth, int pixelHeight, int scale) {
  backingForWindow_ = false;
  if (auto window = canvas_.get_window()) {
    backingForWindow_ = true;
    // An image the window system can read in place (on X11, memory shared
    // with the server): showing a frame copies nothing through a staging
    // buffer, and no second window-sized buffer stays with the process.
    cairo_surface_t* s =
        gdk_window_create_similar_image_surface(window->gobj(), CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight, 1);
    if (s && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32)
      return Image(s, scale);
    if (s) cairo_surface_destroy(s);
  }
  return Image::create(pixelWidth, pixelHeight, scale);
}

void RootView::moveBackingToWindow() {
  Image moved = makeBacking(backing_.width(), backing_.height(), backingScale_);
  cairo_t* cr = cairo_create(moved.surface());
  cairo_set_source_surface(cr, backing_.surface(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  backing_ = std::move(moved);
}

bool RootView::onDraw(const Cairo::RefPtr<Cairo::Context>& cr) {
  int w = canvas_.get_allocated_width(), h = canvas_.get_allocated_height();
  int scale = std::max(1, get_scale_factor());
  // The first frame is painted before the canvas has a window.
  if (backing_ && !backingForWindow_ && canvas_.get_window()) moveBackingToWindow();
  if (!backing_ || w != backingW_ || h != backingH_ || scale != backingScale_) {
    render(w, h, scale);
  } else if (tree_.frameRequested()) {
    // Inside GTK's paint of the window: what changed outside this draw's
    // area is drawn by a later one, not straight away.
    drawing_ = true;
    renderChanges();
    drawing_ = false;
  }
  cairo_t* c = cr->cobj();
  copyBacking(c);
  return true;
}

void RootView::ensureTicking() {
  if (updating_ || !clock_) return;  // without a clock yet: attachClock starts it
  updating_ = true;
  gdk_frame_clock_begin_updating(clock_);
}

void RootView::attachClock() {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(canvas_.gobj()));
  if (clock == clock_) return;
  detachClock();
  if (!clock) return;
  clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
  // Connected once for the clock's lifetime: a frame asked for costs no
  // connection of its own.
  clockUpdate_ = g_signal_connect(clock_, "update", G_CALLBACK(+[](GdkFrameClock* c, gpointer data) {
                                    static_cast<RootView*>(data)->onClockUpdate(c);
                                  }),
                                  this);
  followWindowManager();
  if (ticker_.activeCount() > 0) ensureTicking();
  else if (firstFrameDone_ && tree_.frameRequested()) gdk_frame_clock_request_phase(clock_, GDK_FRAME_CLOCK_PHASE_UPDATE);
}

void RootView::detachClock() {
  releasePutGc();
  if (wmChanged_) g_signal_handler_disconnect(wmScreen_, wmChanged_);
  wmChanged_ = 0;
  wmScreen_ = nullptr;
  if (!clock_) return;
  if (updating_) gdk_frame_clock_end_updating(clock_);
  updating_ = false;
  g_signal_handler_disconnect(clock_, clockUpdate_);
  clockUpdate_ = 0;
  g_object_unref(clock_);
  clock_ = nullptr;
}

void RootView::onClockUpdate(GdkFrameClock* clock) {
  if (ticker_.activeCount() > 0) ticker_.tick(rt::Micros(gdk_frame_clock_get_frame_time(clock)));
  // A frame is painted only when something asked for one.
  if (tree_.frameRequested()) renderChanges();
  if (updating_ && ticker_.activeCount() == 0) {
    // The last animation ended: the clock stops until the next request.
    updating_ = false;
    gdk_frame_clock_end_updating(clock);
    if (tree_.frameRequested()) gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_UPDATE);
  }
  if (!updating_ && !tree_.frameRequested()) framesSettled();
}

void RootView::framesSettled() {
  if (trimTask_) return;
  trimTask_ = scheduler_.schedule(kTrimDelay, [this] {
    trimTask_ = 0;
    Image::releaseSparePixels();
    malloc_trim(0);
  });
}

void RootView::followWindowManager() {
#ifdef GDK_WINDOWING_X11
  GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(canvas_.gobj())));
  if (!top || !GDK_IS_X11_WINDOW(top) || gdk_window_get_window_type(top) != GDK_WINDOW_TOPLEVEL) return;
  GdkScreen* screen = gdk_window_get_screen(top);
  syncFramesWithWindowManager(screen, this);
  // A window manager started later: frames follow its protocol again.
  wmScreen_ = G_OBJECT(screen);
  wmChanged_ = g_signal_connect(screen, "window-manager-changed", G_CALLBACK(syncFramesWithWindowManager), this);
#endif
}

bool RootView::onButtonPress(GdkEventButton* e) {
  if (e->type != GDK_BUTTON_PRESS || e->button != 1) return false;
  canvas_.grab_focus();
  PointerEvent pe;
  pe.kind = PointerKind::down;
  pe.position = {e->x, e->y};
  pe.time = eventTime(e->time);
  pe.buttons = 1;
  tree_.dispatchPointer(pe);
  return true;
}

bool RootView::onButtonRelease(GdkEventButton* e) {
  if (e->button != 1) return false;
  PointerEvent pe;
  pe.kind = PointerKind::up;
  pe.position = {e->x, e->y};
  pe.time = eventTime(e->time);
  tree_.dispatchPointer(pe);
  return true;
}

bool RootView::onMotion(GdkEventMotion* e) {
  PointerEvent pe;
  pe.kind = PointerKind::move;  // a hover when no button is down
  pe.position = {e->x, e->y};
  pe.time = eventTime(e->time);
  pe.buttons = (e->state & GDK_BUTTON1_MASK) ? 1 : 0;
  tree_.dispatchPointer(pe);
  return true;
}

bool RootView::onScroll(GdkEventScroll* e) {
  PointerEvent pe;
  pe.kind = PointerKind::scroll;
  pe.position = {e->x, e->y};
  pe.time = eventTime(e->time);
  double dx = 0, dy = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP: dy = -1; break;
    case GDK_SCROLL_DOWN: dy = 1; break;
    case GDK_SCROLL_LEFT: dx = -1; break;
    case GDK_SCROLL_RIGHT: dx = 1; break;
    case GDK_SCROLL_SMOOTH: gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy); break;
  }
  pe.scrollDelta = {dx * 50, dy * 50};
  tree_.dispatchPointer(pe);
  return true;
}

bool RootView::onLeave(GdkEventCrossing* e) {
  if (tree_.pointers().activePointers() > 0) return false;
  // Hover far outside: every region is left.
  PointerEvent pe;
  pe.kind = PointerKind::hover;
  pe.position = {-1e6, -1e6};
  pe.time = eventTime(e->time);
  tree_.dispatchPointer(pe);
  return false;
}

void RootView::setCursorName(const std::string& name) {
  if (name == cursor_) return;
  cursor_ = name;
  auto win = canvas_.get_window();
  if (!win) return;
  win->set_cursor(Gdk::Cursor::create(get_display(), name == "default" ? "default" : name));
}

void RootView::syncEntries() {
  if (syncingEntries_) return;
  syncingEntries_ = true;
  const auto& fields = tree_.textFields();
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (std::find(fields.begin(), fields.end(), it->first) == fields.end()) {
      Gtk::Container::remove(*it->second.entry);
      if (auto f = it->second.field.lock()) static_cast<TextField*>(f.get())->entry = nullptr;
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  for (TextField* f : fields) {
    auto& slot = entries_[f];
    if (!slot.entry) {
      slot.entry = std::make_unique<Gtk::Entry>();
      auto* entry = slot.entry.get();
      entry->set_placeholder_text(f->options().placeholder);
      entry->set_visibility(!f->options().obscure);
      if (f->options().maxLength > 0) entry->set_max_length(f->options().maxLength);
      entry->set_text(f->text());
      entry->set_has_frame(false);
      // The field's own look: transparent over the painted box, its text style.
      const TextStyle& st = f->options().style;
      char css[512];
      std::snprintf(css, sizeof css,
                    "entry { background: transparent; border: none; box-shadow: none; outline: none;"
                    " color: rgba(%d,%d,%d,%.3f); caret-color: rgba(%d,%d,%d,%.3f);"
                    " font-family: \"%s\"; font-size: %.1fpx; font-weight: %d; padding: 0 8px; }",
                    st.color.red(), st.color.green(), st.color.blue(), st.color.a(), st.color.red(),
                    st.color.green(), st.color.blue(), st.color.a(), st.family.c_str(), st.size, st.weight);
      auto provider = Gtk::CssProvider::create();
      try {
        provider->load_from_data(css);
        entry->get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      } catch (const Glib::Error& e) {
        rt::debugPrint(std::string("RootView entry style failed: ") + e.what().c_str());
      }
      slot.revision = f->revision();
      slot.field = f->weak_from_this();
      f->entry = entry;
      std::weak_ptr<Node> weak = slot.field;
      entry->signal_changed().connect([weak, entry] {
        if (auto n = weak.lock()) static_cast<TextField*>(n.get())->textEdited(entry->get_text());
      });
      entry->signal_activate().connect([weak] {
        auto n = weak.lock();
        auto* field = static_cast<TextField*>(n.get());
        if (field && field->onSubmitted)
          rt::runGuarded("TextField.onSubmitted", [&] { field->onSubmitted(field->text()); });
      });
      add_overlay(*entry);
      entry->show();
      // The field painted its text while it had no entry: paint its box
      // again, now empty under the entry, or the old text stays behind
      // whatever is typed.
      f->markNeedsPaint();
    }
    if (slot.revision != f->revision()) {
      slot.revision = f->revision();
      slot.entry->set_text(f->text());
      slot.entry->set_position(-1);  // text set by code: the cursor goes to its end
    }
    auto r = f->rectInRoot();
    Rect rect = r.value_or(Rect());
    if (!(rect == slot.rect)) {
      slot.rect = rect;
      slot.entry->queue_resize();
    }
    if (f->takeFocusRequest()) slot.entry->grab_focus();
  }
  syncingEntries_ = false;
}

bool RootView::placeEntry(Gtk::Widget* w, Gdk::Rectangle& r) {
  for (auto& [f, slot] : entries_) {
    if (slot.entry.get() != w) continue;
    r.set_x(int(std::lround(slot.rect.left)));
    r.set_y(int(std::lround(slot.rect.top)));
    r.set_width(std::max(1, int(std::lround(slot.rect.width))));
    r.set_height(std::max(1, int(std::lround(slot.rect.height))));
    return true;
  }
  return false;
}

// After a frame: the file now, or once the interval since the last write
// has passed (a write already due covers this frame too).
void RootView::keysChanged() {
  // A key that came or went is written at once: a script waits for it to
  // learn what the window shows now. Rectangles that only moved wait for
  // the interval.
  if (keysInterval_ <= 0 || tree_.keySetHash() != keySetWritten_) return writeKeysFile();
  if (keysTimer_.connected()) return;
  const std::int64_t wait = lastKeysWrite_ + keysInterval_ - g_get_monotonic_time();
  if (wait <= 0) return writeKeysFile();
  keysTimer_ = Glib::signal_timeout().connect(
      [this] {
        writeKeysFile();
        return false;
      },
      unsigned(wait / 1000 + 1));
}

void RootView::writeKeysFile() {
  // The interval runs from each look at the rectangles, written or not.
  lastKeysWrite_ = g_get_monotonic_time();
  // Written only when a rectangle changed (most frames move none), and the
  // rectangles looked at only when something may have moved one.
  if (lastKeyedRects_ && tree_.geometryRevision() == keysRevision_) return;
  keysRevision_ = tree_.geometryRevision();
  keySetWritten_ = tree_.keySetHash();
  auto rects = tree_.keyedRects();
  if (lastKeyedRects_ && rects == *lastKeyedRects_) return;
  std::string json = Tree::keyedRectsJson(rects);
  lastKeyedRects_ = std::move(rects);
  std::string tmp = keysFile_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << json << "\n";
  }
  std::rename(tmp.c_str(), keysFile_.c_str());
}

}  // namespace zepo::ui

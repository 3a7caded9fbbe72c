// The root view: the one GTK widget the application draws in.
//
// It holds a canvas painted with cairo from the node tree, and real
// Gtk::Entry widgets floated over the laid-out boxes of TextField nodes. It
// drives animations from GTK's frame clock, turns GDK pointer events into
// the tree's pointer events, shows the cursor the hovered nodes ask for, and
// follows GTK's enable-animations setting.
//
// The frame clock runs continuously only while an animation is subscribed
// to the view's ticker. A change made between frames (a timer's step, an
// event) asks the clock for that one frame: nothing runs between two sparse
// steps, and a step costs a single frame.
//
// The first frame is painted as soon as the view is realized, before its
// window is shown; then the "first-frame" signal is emitted (both as a sigc
// signal and as a GObject signal of that name, which the launcher connects
// with g_signal_connect).
//
// Test hook: when the environment variable ZEPO_KEYS_FILE names a file, the
// view writes the keyed rectangles (JSON: key -> left, top, width, height in
// window coordinates) there after every frame that changed them, so scripts
// can click by key. With ZEPO_KEYS_FILE_INTERVAL_MS=N (N > 0) rectangles
// that only moved are written at most once in N milliseconds, and once more
// N milliseconds after the last change, so that measuring scripts weigh on
// the frames they measure far less while the file still ends up as the
// window shows it; a key that comes or goes is written after its frame, so
// that a script sees a page, a banner or an effect appear when it does.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rt/glib_scheduler.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/node.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::ui {

// Native plug-ins of the launcher, by name, in order: the registrars handed
// out, and the plug-ins that registered a service with theirs.
class PluginRegistry {
 public:
  void recordRegistrar(const std::string& name) { registrars_.push_back(name); }
  void recordRegistration(const std::string& name) { registered_.push_back(name); }
  const std::vector<std::string>& registrars() const { return registrars_; }
  const std::vector<std::string>& registered() const { return registered_; }

 private:
  std::vector<std::string> registrars_;
  std::vector<std::string> registered_;
};

class RootView : public Gtk::Overlay {
 public:
  // Call once before the first view when GTK was initialised through its C
  // API (zepo_view_new does); safe to call again.
  static void initToolkit();

  RootView();
  ~RootView() override;

  Tree& tree() { return tree_; }
  void setRoot(NodePtr root) { tree_.setRoot(std::move(root)); }
  void setBackgroundColor(Color c);
  // Black until set; the tree lays it under what it paints.
  static constexpr Color kDefaultBackground{0xFF000000};
  Color backgroundColor() const { return tree_.ground().value_or(kDefaultBackground); }

  rt::Scheduler& scheduler() { return scheduler_; }
  FrameTicker& frameTicker() { return ticker_; }
  PluginRegistry& plugins() { return plugins_; }

  // Entry-point arguments (the command line less the program name).
  const std::vector<std::string>& arguments() const { return arguments_; }
  void setArguments(std::vector<std::string> a) { arguments_ = std::move(a); }

  bool firstFrameDone() const { return firstFrameDone_; }
  sigc::signal<void()>& signalFirstFrame() { return firstFrame_; }
  // Paints the first frame now if it has not been painted (normally done
  // on an idle callback after realize).
  void renderFirstFrame();

  // The last painted frame (device pixels), for screenshots and tests.
  Image snapshot() const { return backing_; }
  // The view of a widget created by zepo_view_new.
  static RootView* fromWidget(GtkWidget* w);

 protected:
  void on_realize() override;
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  bool onDraw(const Cairo::RefPtr<Cairo::Context>& cr);
  // Paints the whole window into the backing image.
  void render(int width, int height, int scale);
  // A backing image of the given size in device pixels, made for the
  // canvas's window once it has one.
  Image makeBacking(int pixelWidth, int pixelHeight, int scale);
  // Copies a backing image made before the canvas had a window into one
  // made for it.
  void moveBackingToWindow();
  // Paints what changed since the last frame into the backing image and
  // invalidates that much of the widget; the whole window when the size
  // changed or a layout ran.
  void renderChanges();
  void frameRequested();
  bool onButtonPress(GdkEventButton* e);
  bool onButtonRelease(GdkEventButton* e);
  bool onMotion(GdkEventMotion* e);
  bool onScroll(GdkEventScroll* e);
  bool onLeave(GdkEventCrossing* e);
  void ensureTicking();
  // The frames have stopped: the heap their work freed (pictures a cache
  // let go, a frame's scratch, the pixels kept from large images) goes
  // back to the system kTrimDelay later, once for a run of frames however
  // many pauses it has.
  void framesSettled();
  static constexpr std::chrono::milliseconds kTrimDelay{2000};
  // Whether painted changes go straight to the canvas's window (X11, once
  // it is shown), and the asked frames with them: one idle pass each.
  bool showsDirectly();
  bool showNow(cairo_region_t* region);
  // Takes out of `region` what the widgets over the canvas cover, and asks
  // GTK to draw that part with them.
  void takeCovered(cairo_region_t* region);
  // Shows a change of at most kSmallShowPixels device pixels by uploading
  // its pixels; false when it is larger or the window cannot take them so.
  bool showSmall(GdkWindow* win, cairo_region_t* region);
  static constexpr std::int64_t kSmallShowPixels = 256 * 256;
  // The X11 way of it: the pixels put into the canvas's native window with
  // plain image requests; false where the window's pixels are not the
  // backing's bytes.
  bool putPixels(GdkWindow* win, cairo_region_t* region);
  void releasePutGc();
  // The backing image onto `c`, whose clip says what of it is shown.
  void copyBacking(cairo_t* c) const;
  void askFrame();
  // After a task of the view's scheduler: the frame it asked for, painted
  // and shown now when nothing else is due.
  void stepPainted();
  // Follows the canvas's frame clock (a new one when the canvas is realized
  // again) and asks it for what is pending.
  void attachClock();
  void detachClock();
  // The frame clock's update phase: animations tick, then the changes are
  // painted.
  void onClockUpdate(GdkFrameClock* clock);
  // Without a window manager nothing answers the frame-sync protocol, and
  // GDK asks the X server for one before every frame: it is asked no more.
  void followWindowManager();
  void syncEntries();
  bool placeEntry(Gtk::Widget* w, Gdk::Rectangle& r);
  void setCursorName(const std::string& name);
  void writeKeysFile();
  void keysChanged();
  void readAnimationSetting();

  rt::GlibScheduler scheduler_;
  ManualTicker ticker_;
  FrameTicker* previousTicker_;
  Tree tree_;
  Gtk::DrawingArea canvas_;
  Image backing_;
  std::vector<Rect> damage_;
  int backingW_ = 0, backingH_ = 0, backingScale_ = 1;
  bool backingForWindow_ = false;  // made once the canvas had a window
  bool firstFrameDone_ = false;
  bool firstFrameQueued_ = false;
  sigc::signal<void()> firstFrame_;
  GdkFrameClock* clock_ = nullptr;
  gulong clockUpdate_ = 0;
  bool updating_ = false;  // the clock runs every frame for the ticker
  // The source of the frames asked between clock frames (askFrame).
  struct FrameSource {
    GSource source;
    RootView* view;
  };
  GSource* frameSource_ = nullptr;
  bool frameAsked_ = false;
  // The graphics context of putPixels, for one native window.
  void* putGc_ = nullptr;
  unsigned long putGcWindow_ = 0;
  void* putGcDisplay_ = nullptr;
  bool drawing_ = false;  // in the canvas's draw handler
  gulong wmChanged_ = 0;
  GObject* wmScreen_ = nullptr;
  rt::TaskId trimTask_ = 0;
  PluginRegistry plugins_;
  std::vector<std::string> arguments_;
  struct EntrySlot {
    std::unique_ptr<Gtk::Entry> entry;
    std::weak_ptr<Node> field;
    Rect rect;
    unsigned revision = 0;
  };
  std::map<TextField*, EntrySlot> entries_;
  bool syncingEntries_ = false;
  std::string keysFile_;
  std::optional<std::map<std::string, Rect>> lastKeyedRects_;
  std::uint64_t keysRevision_ = 0;  // the tree's geometry when they were read
  std::uint64_t keySetWritten_ = 0;  // the tree's key set then
  std::int64_t keysInterval_ = 0;  // microseconds; 0: after every frame
  std::int64_t lastKeysWrite_ = 0;
  sigc::connection keysTimer_;
  std::string cursor_ = "default";
  int animSettingListener_ = 0;
};

}  // namespace zepo::ui

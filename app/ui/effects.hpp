// Paint helpers that cairo lacks: Gaussian blur (with a cache), box shadows,
// backdrop blur, text glow and perspective projection of paths and images.
//
// Blur sizes are Gaussian sigmas in the caller's user space (they follow the
// current transform's scale). A "blur radius" as designers give it for box
// shadows converts with sigmaForRadius().
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/geometry.hpp"
#include "app/ui/image.hpp"
#include "app/ui/path.hpp"

typedef struct _PangoLayout PangoLayout;

namespace zepo::ui {

// radius * 0.57735 + 0.5 (0 for a radius of 0).
double sigmaForRadius(double radius);

// Blurs a premultiplied ARGB32 surface in place with a Gaussian of `sigma`
// pixels (separable, kernel out to 3 sigma, normalised). Pixels beyond the
// edges count as transparent.
void gaussianBlurInPlace(cairo_surface_t* surface, double sigma);
// A blurred copy padded by ceil(3 sigma) pixels on every side, so that no
// alpha is lost at the edges. The result's `origin` is the top left of the
// source in the padded copy.
Image gaussianBlurPadded(const Image& src, double sigma, int* pad = nullptr);

// Fills `path` with `color`, blurred by `sigma` (user units), at the current
// transform. Masks are cached by path identity, device scale and sigma.
void paintBlurredPath(cairo_t* cr, const Path& path, Color color, double sigma);

struct BoxShadow {
  Color color = Color(0x33000000);
  Point offset;
  double blurRadius = 0;  // designer radius; sigma = sigmaForRadius(blurRadius)
  double spread = 0;
  bool operator==(const BoxShadow&) const = default;
};
// Paints one shadow for a rounded rectangle (radius 0: square corners).
// Blurred masks are cached by size, radius, blur and device scale. The
// shadow of a disc (a square whose radius is half its side or more, under a
// transform that keeps circles round) is painted from its exact radial
// profile instead, and kept nowhere (orbs whose size changes every frame
// leave no masks behind) unless `keepDisc` says the same disc shadows come
// again and again (a glow stepping through a few sizes): those are kept,
// the last few up to a budget.
void paintBoxShadow(cairo_t* cr, const Rect& rect, double radius, const BoxShadow& shadow, bool keepDisc = false);

// The alpha of a blurred disc's shadow at `distance` from its centre: the
// share of a 2-D Gaussian of `sigma`, centred there, that falls inside the
// disc of `radius` (1 - exp(-radius^2 / (2 sigma^2)) at the centre, a half
// on the edge of a large disc).
double discShadowAlpha(double distance, double radius, double sigma);

// Blurs what has been painted so far under `clip` (user space, at the current
// transform) with `sigma` and paints the result back inside the clip.
void paintBackdropBlur(cairo_t* cr, const Path& clip, double sigma);

// What a frosted panel keeps from one paint to the next: what lay under it
// and its finished pixels. A later paint at the same place takes what lies
// under the panel afresh only inside the canvas's clip (a frame's damaged
// regions) and blurs again only the part of the panel within reach of the
// pixels that changed there; the rest of what it writes is copied.
class BackdropKeep {
 public:
  BackdropKeep();
  ~BackdropKeep();
  BackdropKeep(const BackdropKeep&) = delete;
  BackdropKeep& operator=(const BackdropKeep&) = delete;
  // It holds the whole of what lay under the panel at its last paint, so
  // that the next frame need only repaint the part of the panel within
  // reach of what changes under it (see Tree::noteBackdropRead).
  bool holds() const;
  // How far a change under the panel changes its blurred pixels (device
  // pixels); 0 unless it holds.
  double reachDevice() const;
  // Device pixels of the panel blurred again (whole or in part) by the
  // paints so far: tests and benchmarks.
  std::uint64_t pixelsBlurred() const;
  // Forgets what it holds (the next paint blurs the panel whole).
  void clear();
  struct State;

 private:
  friend bool paintBackdropBlur(cairo_t*, const Path&, double, BackdropKeep&, bool);
  std::unique_ptr<State> state_;
  std::uint64_t pixelsBlurred_ = 0;
};

// paintBackdropBlur with a keep. `allFresh`: all the panel reads has been
// painted in this frame (a whole frame, or regions holding all it reads).
// Returns false when the panel was blurred afresh (it moved, or is painted
// for the first time) from pixels partly left over from an earlier frame:
// the caller repaints all it reads in the next frame.
bool paintBackdropBlur(cairo_t* cr, const Path& clip, double sigma, BackdropKeep& keep, bool allFresh);

// paintBlurredPath for a bar laid along x from `origin`: `shape(width)` is
// the bar at a width (from (0, 0)), whose cross-section is the same at
// every x but within `endReach` of either end (rounded corners). A wide
// bar is shown from one blurred bar of a fixed width, its two ends at the
// bar's ends and its middle column stretched between them: a bar whose
// width changes on every frame (a growing fill) is not blurred again.
void paintBlurredBar(cairo_t* cr, Point origin, double width, const std::function<Path(double)>& shape,
                     double endReach, Color color, double sigma);

// Paints a soft glow of `layout` (its text drawn at `origin`) in `color`.
void paintTextGlow(cairo_t* cr, PangoLayout* layout, Point origin, Color color, double sigma);

// A mask to fill colours through at any turn (a particle's picture): the
// coverage of a picture, read once, with rows and columns of nothing about
// it so that sampling near its edges needs no bounds checks.
class TurnedMask {
 public:
  TurnedMask() = default;
  // The alpha of `picture` (an ARGB32 or A8 image).
  explicit TurnedMask(const Image& picture);
  TurnedMask(const TurnedMask&) = delete;
  TurnedMask& operator=(const TurnedMask&) = delete;
  TurnedMask(TurnedMask&& o) noexcept;
  TurnedMask& operator=(TurnedMask&& o) noexcept;
  ~TurnedMask();

  explicit operator bool() const { return width_ > 0 && height_ > 0; }
  int width() const { return width_; }    // pixels
  int height() const { return height_; }  // pixels
  std::size_t bytes() const { return texels_.size(); }
  // The coverage at texel (x, y); reads as zero up to kPad texels past the edges.
  const std::uint8_t* texel(int x, int y) const {
    return texels_.data() + std::ptrdiff_t(y + kPad) * stride_ + (x + kPad);
  }
  int stride() const { return stride_; }
  // How far from the mask's centre (in texels) a bilinear sample can meet
  // any coverage: past it every sample reads nothing.
  double reach() const { return reach_; }
  // The coverage as an A8 image over the same bytes.
  cairo_surface_t* surface() const { return surface_; }
  static constexpr int kPad = 5;

 private:
  std::vector<std::uint8_t> texels_;
  int width_ = 0, height_ = 0, stride_ = 0;
  double reach_ = 0;
  cairo_surface_t* surface_ = nullptr;
};

// The clip of a context listed in the pixels of its target.
struct PixelClip {
  bool listed = false;  // false: cairo cannot list it as whole pixels
  // In the pixels of the target, in bands from the top: rectangles of a
  // band share their rows, and each band lies below the one before.
  std::vector<cairo_rectangle_int_t> rects;
};
PixelClip pixelClipOf(cairo_t* cr);

// Clips `cr` to `region`, in the pixels of its identity user space. Where the
// clip already is a list of whole pixels, the two are intersected as regions
// and the result set as the clip: cairo (1.16) intersects two clips of many
// boxes wrongly where an edge of one meets an edge of the other, and can
// grow a box past both.
void clipToDeviceRegion(cairo_t* cr, const cairo_region_t* region);

// Fills `color` at `opacity` through `mask`, laid with its top left texel
// at the user space's origin, one user unit a texel, sampled bilinearly:
// what cairo_mask_surface(cr, mask.surface(), 0, 0) paints with that colour
// as the source. On an image target whose clip is whole pixels it samples
// the mask itself (where it is shrunk by no more than three quarters, when
// cairo samples it so too), which for a turned mask is a few times faster
// than the general path pixman takes.
// `clip`, when given, is pixelClipOf(cr) taken under the same clip (many
// fills under one clip list it once).
void fillThroughMask(cairo_t* cr, const TurnedMask& mask, Color color, double opacity = 1.0,
                     const PixelClip* clip = nullptr);
// How many fills so far sampled their mask themselves (tests).
std::uint64_t directMaskFills();

// Paints `image` over the target of `cr` at `opacity`, one user unit an
// image pixel from the origin, sampling the nearest pixel: what
// cairo_set_source_surface(cr, image.surface(), 0, 0) with a nearest filter
// and cairo_paint_with_alpha paint (a sample on a pixel's edge may fall to
// its neighbour). It writes the pixels itself, about twice as fast as
// pixman's scaled path, where the processor has AVX2, the target is an
// image, the matrix only scales and moves, and the clip is whole pixels;
// elsewhere cairo paints it.
void paintImageNearest(cairo_t* cr, const Image& image, double opacity);
// How many paints so far wrote their pixels themselves (tests).
std::uint64_t directImagePaints();

// Paints `image` over the target of `cr` with its top left pixel at (x, y)
// under an identity matrix: what cairo_set_source_surface at (x, y) and
// cairo_paint paint then. Where the place is whole pixels, the image and
// target are ARGB32 at a device scale of 1 and the clip is whole pixels, it
// writes the pixels itself with AVX2 (eight at a time, copying where the
// image is opaque and passing over where it is clear), to the same bytes as
// pixman; elsewhere cairo paints it.
void paintImageOver(cairo_t* cr, const Image& image, double x, double y);

// Paints `image` with its top left corner at (x, y), sampled bilinearly at
// `opacity`: what cairo_set_source_surface at (x, y) with a bilinear filter
// and cairo_paint_with_alpha paint. Where the processor has AVX2, the
// target is an image, the matrix only moves and scales (by three quarters
// or more) and the clip is whole pixels, it weighs the samples itself
// (as pixman weighs them, a few times faster); elsewhere cairo paints it.
void paintImageBilinear(cairo_t* cr, const Image& image, double x, double y, double opacity = 1.0);

// Paints `image` (drawn at its logical size with its top left at the origin)
// through the projection `m` (applied in user space), sampling bilinearly.
void paintImageProjected(cairo_t* cr, const Image& image, const Matrix4& m, double opacity = 1.0);
// Paints what `painter` draws into a `size` box, projected through `m`.
void paintProjected(cairo_t* cr, Size size, const Matrix4& m, const std::function<void(cairo_t*)>& painter,
                    double opacity = 1.0);

// Statistics of the blur cache (tests and benchmarks). Clearing it also
// drops the frosted panels kept with what lay under them and the profiles
// of the last disc shadows.
struct BlurCacheStats {
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  std::size_t entries = 0;
};
BlurCacheStats blurCacheStats();
void clearBlurCache();
// Once a screen has gone for good: the shadow masks, panels and other kept
// pictures no node uses any more are dropped (those of the screens still
// shown stay), every releaser added below runs, and the freed heap goes back
// to the system.
void releaseFreedMemory();
// Lets a cache outside this layer drop what no screen shows any more when
// releaseFreedMemory runs. Adding the same function again does nothing.
void addMemoryReleaser(void (*release)());

// What an entry of a kept cache (a picture, a mask) carries so that
// releaseFreedMemory keeps it while a node still uses it. A node that uses
// the entry while it paints holds it until its next paint or until it goes;
// a user outside painting (a screen playing sounds) holds it explicitly. A
// copy is a new entry: it starts unused.
class KeptUse {
 public:
  KeptUse();
  KeptUse(const KeptUse&) : KeptUse() {}
  KeptUse& operator=(const KeptUse&) { return *this; }
  KeptUse(KeptUse&& other) noexcept : token_(std::move(other.token_)) {}
  KeptUse& operator=(KeptUse&& other) noexcept;
  ~KeptUse();

  // The node painting now holds it (nothing outside a paint).
  void touch() const;
  // Held for as long as the returned handle lives.
  std::shared_ptr<const void> hold() const { return token_; }
  // A node or a handle holds it.
  bool used() const { return token_.use_count() > 1; }

 private:
  std::shared_ptr<const int> token_;
};

// The kept entries made so far and those alive now, in every cache (tests
// and benchmarks): frames that make none painted from what was kept.
struct KeptEntryStats {
  std::uint64_t made = 0;
  std::size_t live = 0;
};
KeptEntryStats keptEntryStats();

// The device-space scale of the current transform (length of a unit x vector).
double deviceScale(cairo_t* cr);

}  // namespace zepo::ui

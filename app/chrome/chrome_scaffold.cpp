/*
 * Publishes the tab bar's measures to the pages below it and stacks a page over the backdrop that
 * suits its place. A page finds the scope by walking up its parents, and a component that names
 * itself as dependant is remembered weakly and rebuilt when update() brings a different measure.
 * The scaffold makes the same look-up in build() to learn whether it is inside the shell. When it
 * shows the table background instead, it listens to the preference from mount to unmount.
 */
#include "app/chrome/chrome_scaffold.hpp"

#include <stdexcept>

#include "app/chrome/theme.hpp"
#include "app/paint/menu_backdrop.hpp"

namespace zepo::chrome {

using shell::TableBackgroundStyle;

// ---------------------------------------------------------------- tab shell scope

MainTabShellScope::MainTabShellScope(double scrollBottomInset, double tabBarTop, ui::NodePtr child)
    : scrollBottomInset_(scrollBottomInset), tabBarTop_(tabBarTop) {
  addChild(std::move(child));
}

void MainTabShellScope::update(double scrollBottomInset, double tabBarTop) {
  if (scrollBottomInset == scrollBottomInset_ && tabBarTop == tabBarTop_) return;
  scrollBottomInset_ = scrollBottomInset;
  tabBarTop_ = tabBarTop;
  // The list is renewed during the walk: destroyed and unmounted dependants drop out. A dropped
  // component has to look the scope up again to hear of later changes.
  std::vector<std::weak_ptr<ui::Node>> live;
  for (auto& w : dependants_)
    if (auto n = w.lock()) {
      // The cast holds because maybeOf, the one place that adds entries, takes a Component.
      auto* c = static_cast<ui::Component*>(n.get());
      if (!c->isMounted()) continue;
      live.push_back(w);
      c->markNeedsBuild();
    }
  dependants_ = std::move(live);
}

MainTabShellScope* MainTabShellScope::maybeOf(const ui::Node* node, ui::Component* dependant) {
  // The search starts at the parent, so a scope passed as `node` finds the one above it, not
  // itself. A null node gives null.
  for (const ui::Node* n = node ? node->parent() : nullptr; n; n = n->parent()) {
    if (auto* scope = dynamic_cast<const MainTabShellScope*>(n)) {
      auto* s = const_cast<MainTabShellScope*>(scope);
      if (dependant) {
        bool known = false;
        // Components look the scope up on every build, so without this test the list would grow
        // with duplicates.
        for (auto& w : s->dependants_)
          if (w.lock().get() == dependant) known = true;
        if (!known) s->dependants_.push_back(dependant->shared_from_this());
      }
      return s;
    }
  }
  return nullptr;
}

double MainTabShellScope::tabBarTopOf(const ui::Node* node, ui::Component* dependant) {
  auto* s = maybeOf(node, dependant);
  return s ? s->tabBarTop() : 0;
}

double MainTabShellScope::scrollBottomInsetOf(const ui::Node* node, ui::Component* dependant) {
  auto* s = maybeOf(node, dependant);
  return s ? s->scrollBottomInset() : 0;
}

// ---------------------------------------------------------------- table backdrop

namespace {
TableBackdropBuilder& backdropBuilder() {
  // Created on first use, so a builder can be set at any point of start-up.
  static TableBackdropBuilder builder;
  return builder;
}
}  // namespace

void setTableBackdropBuilder(TableBackdropBuilder builder) { backdropBuilder() = std::move(builder); }

ui::NodePtr buildTableBackdrop(TableBackgroundStyle style) {
  // A registered builder decides for every style, and a null from it means no backdrop layer.
  if (auto& b = backdropBuilder()) return b(style);
  if (style != TableBackgroundStyle::black) return nullptr;
  // The black table is the menu backdrop held at the middle of its drift.
  paint::MenuBackdropPainter p{0.5};
  // The painter is captured by value because painting happens after this function has returned.
  return ui::make<ui::IgnorePointer>(
      ui::make<ui::RepaintBoundary>(ui::make<ui::CustomPaint>([p](cairo_t* cr, ui::Size s) { p.paint(cr, s); })));
}

ui::Color tableBackgroundColor(TableBackgroundStyle style) {
  switch (style) {
    case TableBackgroundStyle::greenFelt: return Color(0xFF071A14);
    case TableBackgroundStyle::redFelt: return Color(0xFF14080A);
    default: return kPageColor;
  }
}

// ---------------------------------------------------------------- scaffold

ChromeScaffold::ChromeScaffold(ui::NodePtr child, shell::TableBackgroundPreference* preference,
                               bool useTableBackground)
    : child_(std::move(child)), preference_(preference), useTableBackground_(useTableBackground) {
  // Checked here so that didMount and build can use the pointer untested. It is not owned: the
  // preference must stay alive while the scaffold is mounted.
  if (useTableBackground_ && !preference_)
    throw std::invalid_argument("ChromeScaffold: the table background needs a TableBackgroundPreference");
}

void ChromeScaffold::didMount() {
  if (useTableBackground_) subscription_ = preference_->listen([this] { markNeedsBuild(); });
}

// The listener captures `this`, so it must not outlast the mount.
void ChromeScaffold::didUnmount() { subscription_.reset(); }

ui::NodePtr ChromeScaffold::build() {
  std::vector<ui::NodePtr> layers;
  if (useTableBackground_) {
    look_ = Look::tableBackground;
    TableBackgroundStyle style = preference_->style();
    layers.push_back(ui::Positioned::fill(ui::Box::color(tableBackgroundColor(style))));
    if (auto backdrop = buildTableBackdrop(style)) layers.push_back(ui::Positioned::fill(backdrop));
  } else if (MainTabShellScope::maybeOf(this, this)) {
    // The look-up passed this scaffold as dependant too, so a change of the shell's measures
    // rebuilds it.
    look_ = Look::transparent;
  } else {
    look_ = Look::menuBackdrop;
    layers.push_back(ui::Positioned::fill(ui::Box::color(kPageColor)));
    layers.push_back(ui::Positioned::fill(ui::make<paint::MenuBackdrop>(true)));
  }
  // The child goes last to lie above the backdrop layers.
  layers.push_back(ui::Positioned::fill(child_));
  return ui::make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::chrome

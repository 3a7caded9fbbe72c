#include "app/ui/component.hpp"

#include <optional>
#include <typeinfo>

#include "app/rt/error_sink.hpp"

namespace zepo::ui {

// What a rebuild repaints: the new subtree is laid beside the one it replaced,
// node for node, and only what draws differently (or stands elsewhere) is
// repainted, where it was and where it is. New nodes that draw like the ones
// they replace take over their painting's record (and a boundary its image).
class RebuildDamage {
 public:
  // A node with the children it had; components below are kept whole (they
  // repaint what changes inside them themselves).
  struct Snapshot {
    NodePtr node;
    std::vector<Snapshot> children;
  };

  // A component below keeps its own state and repaints its own changes;
  // the children of a layout builder (laid out by itself or not) are made
  // by the rebuild above it, like any other node's.
  static bool ownsSubtree(const Node& n) {
    return n.isolatesLayout() && !dynamic_cast<const LayoutBuilder*>(&n);
  }

  static Snapshot take(Node& n, bool top) {
    Snapshot s{n.shared_from_this(), {}};
    if (top || !ownsSubtree(n)) {
      s.children.reserve(n.children_.size());
      for (auto& c : n.children_) s.children.push_back(take(*c, false));
    }
    return s;
  }

  static bool painted(const Node& n) { return n.painted_; }

  // `n` built its children anew and was laid out again at its old size:
  // the frame repaints only what changed among them.
  static void settle(Tree& tree, const Snapshot& was, Node& n) {
    compareChildren(tree, was.children, n);
    // Asked to repaint as well: the whole subtree repaints.
    if (!n.paintMarked_) n.diffedDamage_ = true;
  }

  static void compareChildren(Tree& tree, const std::vector<Snapshot>& was, Node& parent) {
    const auto& now = parent.children_;
    for (size_t i = 0; i < std::max(was.size(), now.size()); ++i) {
      if (i >= now.size()) gone(tree, *was[i].node, parent);
      else if (i >= was.size()) now[i]->markNeedsPaint();
      else compare(tree, was[i], *now[i]);
    }
  }

 private:
  // `parent` held it.
  static void gone(Tree& tree, const Node& old, Node& parent) {
    if (old.painted_) tree.addDamage(old.paintedRect_, &parent);
  }

  static void replaced(Tree& tree, const Node& old, Node& now) {
    gone(tree, old, now.parent_ ? *now.parent_ : now);
    now.markNeedsPaint();
  }

  static void compare(Tree& tree, const Snapshot& was, Node& now) {
    Node& old = *was.node;
    if (&old == &now) {
      // Kept: its own changes are queued already; laid out anew unlike
      // before, it repaints whole.
      if (now.laidOutSincePaint_ && !(now.keptConstraints_ && now.size_ == now.sizeBeforeLayout_))
        return replaced(tree, old, now);
      if (!ownsSubtree(now)) compareChildren(tree, was.children, now);
      return;
    }
    if (typeid(old) != typeid(now) || !old.painted_ || !now.laidOut_ || !(old.size_ == now.size_) ||
        !(old.transformToParent() == now.transformToParent()) || ownsSubtree(now) || !now.paintsLike(old))
      return replaced(tree, old, now);
    now.takePaintFrom(old);
    now.keptUses_ = old.keptUses_;  // what it paints from, until it paints itself
    now.painted_ = true;
    now.extent_ = old.extent_;
    now.paintedRect_ = old.paintedRect_;
    now.laidOutSincePaint_ = false;
    now.diffedDamage_ = true;  // placed by the layout, but where the old one was
    compareChildren(tree, was.children, now);
  }
};

void Component::markNeedsBuild() {
  needsBuild_ = true;
  markNeedsLayout();
}

Size Component::performLayout(const BoxConstraints& c) {
  std::optional<RebuildDamage::Snapshot> before;
  if (needsBuild_) {
    needsBuild_ = false;
    // Painted before: the rebuild repaints only what it changed.
    if (tree() && painted_ && keptConstraints()) before = RebuildDamage::take(*this, true);
    NodePtr child;
    rt::runGuarded(typeName() + ".build", [&] { child = build(); });
    if (child) setChildren({child});
    else clearChildren();
  }
  const Size size = Node::performLayout(c);
  if (before && tree() && c.constrain(size) == sizeBeforeLayout()) RebuildDamage::settle(*tree(), *before, *this);
  return size;
}

void Component::attach(Tree* tree) {
  Node::attach(tree);
  if (!mounted_) {
    mounted_ = true;
    rt::runGuarded(typeName() + ".didMount", [&] { didMount(); });
  }
}

void Component::detach() {
  Tree* t = tree();
  Node::detach();
  if (t && mounted_) t->componentDetached(this);
}

void Component::unmountNow() {
  if (!mounted_) return;
  mounted_ = false;
  rt::runGuarded(typeName() + ".didUnmount", [&] { didUnmount(); });
}

Size LayoutBuilder::performLayout(const BoxConstraints& c) {
  std::optional<RebuildDamage::Snapshot> before;
  if (!built_ || !(c == last_)) {
    // Built again under the same constraints (a tick of what it shows):
    // the rebuild repaints only what it changed.
    if (tree() && RebuildDamage::painted(*this) && keptConstraints()) before = RebuildDamage::take(*this, true);
    built_ = true;
    last_ = c;
    NodePtr child;
    rt::runGuarded("LayoutBuilder.build", [&] { child = f_(c); });
    if (child) setChildren({child});
    else clearChildren();
  }
  const Size size = Node::performLayout(c);
  if (before && tree() && c.constrain(size) == sizeBeforeLayout()) RebuildDamage::settle(*tree(), *before, *this);
  return size;
}

}  // namespace zepo::ui

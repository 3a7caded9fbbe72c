#include "app/ui/component.hpp"

#include "app/rt/error_sink.hpp"

namespace zepo::ui {

void Component::markNeedsBuild() {
  needsBuild_ = true;
  markNeedsLayout();
}

Size Component::performLayout(const BoxConstraints& c) {
  if (needsBuild_) {
    needsBuild_ = false;
    NodePtr child;
    rt::runGuarded(typeName() + ".build", [&] { child = build(); });
    if (child) setChildren({child});
    else clearChildren();
  }
  return Node::performLayout(c);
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
  if (!built_ || !(c == last_)) {
    built_ = true;
    last_ = c;
    NodePtr child;
    rt::runGuarded("LayoutBuilder.build", [&] { child = f_(c); });
    if (child) setChildren({child});
    else clearChildren();
  }
  return Node::performLayout(c);
}

}  // namespace zepo::ui

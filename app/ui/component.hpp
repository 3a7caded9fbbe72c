// Persistent components: nodes that build their subtree from their own state.
//
// A component lives as long as its owner keeps it (usually as a member of
// the parent component, or in the tree the parent builds). build() returns
// a fresh subtree of plain nodes which may contain other persistent
// components; markNeedsBuild() (or setState) asks for a new build before the
// next layout. A component that a parent's rebuild moves to a new place in
// the same frame stays mounted; one that leaves the tree is unmounted at the
// end of that frame's layout.
//
//   class Counter : public ui::Component {
//     int n_ = 0;
//     ui::NodePtr build() override {
//       auto tap = ui::make<ui::GestureDetector>(ui::make<ui::Text>(std::to_string(n_)));
//       tap->onTap = [this] { setState([&] { ++n_; }); };
//       return tap;
//     }
//   };
#pragma once

#include <functional>

#include "app/ui/node.hpp"

namespace zepo::ui {

class Component : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool isMounted() const { return mounted_; }
  // Rebuild before the next layout.
  void markNeedsBuild();
  // Runs `f` (which changes the state) and asks for a rebuild.
  void setState(const std::function<void()>& f) {
    f();
    markNeedsBuild();
  }
  std::string typeName() const override { return "Component"; }

 protected:
  virtual NodePtr build() = 0;
  // A rebuild that keeps the component's size repaints only its area.
  bool isolatesLayout() const override { return true; }
  // First attached to a tree.
  virtual void didMount() {}
  // Left the tree (not re-attached within the frame). Dispose timers here.
  virtual void didUnmount() {}

  Size performLayout(const BoxConstraints& c) override;
  void attach(Tree* tree) override;
  void detach() override;

 private:
  friend class Tree;
  void unmountNow();
  bool needsBuild_ = true;
  bool mounted_ = false;
};

// A component built by a function (rebuilt on markNeedsBuild()).
class Builder : public Component {
 public:
  explicit Builder(std::function<NodePtr()> f) : f_(std::move(f)) {}

 protected:
  NodePtr build() override { return f_(); }

 private:
  std::function<NodePtr()> f_;
};

// Builds its child from the constraints it is given (rebuilt when they change).
class LayoutBuilder : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  explicit LayoutBuilder(std::function<NodePtr(const BoxConstraints&)> f) : f_(std::move(f)) {}
  void markNeedsBuild() {
    built_ = false;
    markNeedsLayout();
  }
  std::string typeName() const override { return "LayoutBuilder"; }

 protected:
  // Under tight constraints its size cannot change: a rebuild lays out
  // and repaints it alone, not what holds it.
  bool isolatesLayout() const override { return last_.isTight(); }
  Size performLayout(const BoxConstraints& c) override;

 private:
  std::function<NodePtr(const BoxConstraints&)> f_;
  BoxConstraints last_;
  bool built_ = false;
};

}  // namespace zepo::ui

// The page frame of menu screens and the tab shell's scope that pages read.
//
// ChromeScaffold shows its child over, by case: the table backdrop of the
// user's chosen table background; nothing (inside the tab shell, whose own
// backdrop shows through); or the page colour with the drifting menu
// backdrop (a page pushed as a route).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/rt/change_notifier.hpp"
#include "app/shell/preferences.hpp"
#include "app/ui/component.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::chrome {

// How much room the tab shell's floating bar takes at the bottom of the
// pages inside it. Pages find the nearest scope above them; a page pushed as
// a route over the shell has none and reads zeros.
class MainTabShellScope : public ui::Node {
 public:
  MainTabShellScope(double scrollBottomInset, double tabBarTop, ui::NodePtr child);
  double scrollBottomInset() const { return scrollBottomInset_; }
  double tabBarTop() const { return tabBarTop_; }
  // New values; the dependants are rebuilt only when one of them changed.
  void update(double scrollBottomInset, double tabBarTop);

  // The nearest scope above `node`, registering `dependant` (when given) to
  // be rebuilt when the scope's values change; none outside the shell.
  static MainTabShellScope* maybeOf(const ui::Node* node, ui::Component* dependant = nullptr);
  static double tabBarTopOf(const ui::Node* node, ui::Component* dependant = nullptr);
  static double scrollBottomInsetOf(const ui::Node* node, ui::Component* dependant = nullptr);
  std::string typeName() const override { return "MainTabShellScope"; }

 private:
  double scrollBottomInset_, tabBarTop_;
  std::vector<std::weak_ptr<ui::Node>> dependants_;
};

// Builds the table backdrop for a table background style (the game table
// registers its own; until then the black style is the still menu backdrop
// and the felts and engraved field show their background colour only).
using TableBackdropBuilder = std::function<ui::NodePtr(shell::TableBackgroundStyle)>;
void setTableBackdropBuilder(TableBackdropBuilder builder);
ui::NodePtr buildTableBackdrop(shell::TableBackgroundStyle style);

// The background colour under a table backdrop style.
ui::Color tableBackgroundColor(shell::TableBackgroundStyle style);

class ChromeScaffold : public ui::Component {
 public:
  // With `useTableBackground` the preference is required (a programming
  // error otherwise: std::invalid_argument).
  ChromeScaffold(ui::NodePtr child, shell::TableBackgroundPreference* preference = nullptr,
                 bool useTableBackground = false);
  std::string typeName() const override { return "ChromeScaffold"; }

  enum class Look { tableBackground, transparent, menuBackdrop };
  // The look of the last build.
  Look look() const { return look_; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  ui::NodePtr child_;
  shell::TableBackgroundPreference* preference_;
  bool useTableBackground_;
  rt::ListenerSubscription subscription_;
  Look look_ = Look::menuBackdrop;
};

}  // namespace zepo::chrome

// The Boli table screen.
#include "app/tablescreens/boli_table_screen.hpp"

#include "app/table/backdrops.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {

struct BoliPlayerGameScreen::State {};

BoliPlayerGameScreen::BoliPlayerGameScreen(BoliTableScreenConfig config)
    : config_(std::move(config)), state_(std::make_unique<State>()) {}

BoliPlayerGameScreen::~BoliPlayerGameScreen() = default;

void BoliPlayerGameScreen::didMount() {}
void BoliPlayerGameScreen::didUnmount() {}

ui::NodePtr BoliPlayerGameScreen::build() {
  return ui::make<ui::Stack>(std::vector<ui::NodePtr>{ui::make<table::TableBackdrop>(config_.tableStyle)},
                             ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::tablescreens

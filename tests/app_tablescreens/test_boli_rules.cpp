// The Boli table's decisions without widgets: names, caps, the standing
// after a hand, kick toasts, the active seat and the controls on offer.
#include <gtest/gtest.h>

#include "app/tablescreens/boli_screen_rules.hpp"

namespace zepo::tablescreens {
namespace {

using game::boli::Bid;
using game::boli::PlayerView;
using game::boli::RoundPhase;

TEST(BoliRulesTest, NameOf) {
  std::vector<game::PlayerInfo> roster{{0, "You", false, {}}, {3, "Mira", true, {}}};
  EXPECT_EQ(boliNameOf(roster, std::nullopt), "?");
  EXPECT_EQ(boliNameOf(roster, 3), "Mira");
  EXPECT_EQ(boliNameOf(roster, 5), "Seat 5");
}

}  // namespace
}  // namespace zepo::tablescreens

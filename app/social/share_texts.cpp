/*
 * Builds the share texts from fixed phrases, the caller's values and the site address, which lives
 * in one function-local static. The builders read it anew at each call, so a replaced address
 * shows in the texts built afterwards.
 */
#include "app/social/share_texts.hpp"

#include <utility>

#include "app/net/protocol.hpp"

namespace zepo::social {

namespace {

std::string& siteAddress() {
  static std::string address = "https://zepo.app";
  return address;
}

std::string score(std::array<int, 2> pair) {
  return std::to_string(pair[0]) + "\u2013" + std::to_string(pair[1]);
}

std::string siteLine() { return "\n" + shareSiteAddress(); }

}  // namespace

const std::string& shareSiteAddress() { return siteAddress(); }

std::string setShareSiteAddress(std::string address) {
  return std::exchange(siteAddress(), std::move(address));
}

std::string matchInviteShareMessage(const std::string& inviteCode) {
  // Normalised once, so the code shown and the one in the link agree: " ab12 " gives AB12 in both.
  const std::string code = net::normalizeInviteCode(inviteCode);
  return "Join my Zepo match!\nCode: " + code + "\n" + shareSiteAddress() + "/go/join?invite=" + code;
}

std::string queltMatchShareMessage(bool won, std::array<int, 2> roundWins) {
  if (won) return "I just won a match of 2v2 " + score(roundWins) + "!" + siteLine();
  return "Full-time in 2v2 " + score(roundWins) + siteLine();
}

std::string queltRoundShareMessage(bool gKot, bool won, bool kot, std::array<int, 2> tricks) {
  // A lost round is settled first, so both Kot flags are ignored for it: {3, 7} gives "What a
  // round — 3–7 in 2v2" and the site line.
  if (!won) return "What a round \u2014 " + score(tricks) + " in 2v2" + siteLine();
  if (gKot) return "I just won " + score(tricks) + " in 2v2 \u2014 G-Kot!" + siteLine();
  if (kot) return "I just won " + score(tricks) + " in 2v2!" + siteLine();
  return "I won this round of 2v2 " + score(tricks) + "!" + siteLine();
}

std::string boliMatchShareMessage(bool won) {
  return std::string(won ? "I just won a match of 3v3!" : "Match over in 3v3") + siteLine();
}

std::string boliHandShareMessage(const std::string& effect, bool weScored) {
  return effect + (weScored ? " in 3v3 \u2014 good for us!" : " in 3v3") + siteLine();
}

}  // namespace zepo::social

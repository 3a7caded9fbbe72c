// The texts of shared invites and results. Every text ends with the
// product's public web address (`shareSiteAddress`).
#pragma once

#include <array>
#include <string>

namespace zepo::social {

// The public web address the share texts end with, without a trailing "/".
const std::string& shareSiteAddress();
// Replaces it (configuration, tests); returns the previous value.
std::string setShareSiteAddress(std::string address);

// "Join my Zepo match!\nCode: CODE\nSITE/go/join?invite=CODE", CODE being the
// code trimmed and upper-cased.
std::string matchInviteShareMessage(const std::string& inviteCode);

// Scores are [ours, theirs], written "7–3" (en dash, no blanks).
std::string queltMatchShareMessage(bool won, std::array<int, 2> roundWins);
// A G-Kot wins over a Kot when both are set.
std::string queltRoundShareMessage(bool gKot, bool won, bool kot, std::array<int, 2> tricks);
std::string boliMatchShareMessage(bool won);
// `effect`: the ledger's signed points, e.g. "+12".
std::string boliHandShareMessage(const std::string& effect, bool weScored);

}  // namespace zepo::social

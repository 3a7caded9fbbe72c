/*
 * Gives computer players their avatar ids: a fixed face for some names, otherwise a numbered face
 * of the name's kind. botAvatarToken makes that choice and returns a face token or a kind marker;
 * botFaceAssetPath turns a marker into one fixed face, while assignBotAvatarsForMatch deals from
 * pools. The pools are shuffled from a hash of the match key, so equal inputs give equal results
 * on every device. They are rebuilt in each call, so nothing carries over between matches.
 */
#include "app/session/bot_avatars.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zepo::session {

namespace {

// Names of the engine's bot-name pool with a face of their own.
const std::array<std::pair<std::string_view, std::string_view>, 22> kFaceTable = {{
    {"Aria", "aria-ace"},         {"Milo", "milo-maverick"},   {"Nora", "nora-north"},
    {"Leo", "leo-lion"},          {"Zara", "zara-zephyr"},     {"Omar", "omar-oak"},
    {"Lina", "lina-lark"},        {"Theo", "theo-tinker"},     {"Maya", "maya-moon"},
    {"Kian", "kian-kite"},        {"Sofia", "sofia-sage"},     {"Ravi", "ravi-river"},
    {"Elena", "elena-ember"},     {"Hugo", "hugo-harbor"},     {"Ines", "ines-ivy"},
    {"Yara", "yara-yonder"},      {"Felix", "felix-fox"},      {"Noor", "noor-nova"},
    {"Luca", "luca-lantern"},     {"Amir", "amir-atlas"},      {"Clara", "clara-comet"},
    {"Dario", "dario-drum"},
}};

// 66 names of the pool: 22 male, 23 female, 21 neutral. Eleven of them also
// have a face of their own (the face wins).
const std::array<std::pair<std::string_view, BotAvatarKind>, 66> kKindTable = {{
    // male
    {"Milo", BotAvatarKind::male},     {"Leo", BotAvatarKind::male},      {"Omar", BotAvatarKind::male},
    {"Theo", BotAvatarKind::male},     {"Kian", BotAvatarKind::male},     {"Farid", BotAvatarKind::male},
    {"Ivan", BotAvatarKind::male},     {"Jonah", BotAvatarKind::male},    {"Lars", BotAvatarKind::male},
    {"Nico", BotAvatarKind::male},     {"Pablo", BotAvatarKind::male},    {"Umar", BotAvatarKind::male},
    {"Yusuf", BotAvatarKind::male},    {"Arash", BotAvatarKind::male},    {"Cyrus", BotAvatarKind::male},
    {"Emil", BotAvatarKind::male},     {"Gideon", BotAvatarKind::male},   {"Idris", BotAvatarKind::male},
    {"Karim", BotAvatarKind::male},    {"Mateo", BotAvatarKind::male},    {"Oskar", BotAvatarKind::male},
    {"Tomas", BotAvatarKind::male},
    // female
    {"Aria", BotAvatarKind::female},   {"Nora", BotAvatarKind::female},   {"Zara", BotAvatarKind::female},
    {"Lina", BotAvatarKind::female},   {"Maya", BotAvatarKind::female},   {"Sofia", BotAvatarKind::female},
    {"Esme", BotAvatarKind::female},   {"Greta", BotAvatarKind::female},  {"Hana", BotAvatarKind::female},
    {"Kira", BotAvatarKind::female},   {"Mina", BotAvatarKind::female},   {"Olga", BotAvatarKind::female},
    {"Rosa", BotAvatarKind::female},   {"Tara", BotAvatarKind::female},   {"Vera", BotAvatarKind::female},
    {"Xenia", BotAvatarKind::female},  {"Zoe", BotAvatarKind::female},    {"Bianca", BotAvatarKind::female},
    {"Dalia", BotAvatarKind::female},  {"Fatima", BotAvatarKind::female}, {"Hedda", BotAvatarKind::female},
    {"Jana", BotAvatarKind::female},   {"Leila", BotAvatarKind::female},
    // neutral
    {"Wren", BotAvatarKind::neutral},  {"Quinn", BotAvatarKind::neutral}, {"Sami", BotAvatarKind::neutral},
    {"Cleo", BotAvatarKind::neutral},  {"Elif", BotAvatarKind::neutral},  {"Juno", BotAvatarKind::neutral},
    {"Noa", BotAvatarKind::neutral},   {"Rio Sol", BotAvatarKind::neutral}, {"Kai Lan", BotAvatarKind::neutral},
    {"Sina", BotAvatarKind::neutral},  {"Ezra", BotAvatarKind::neutral},  {"Dev", BotAvatarKind::neutral},
    {"Orin", BotAvatarKind::neutral},  {"Rune", BotAvatarKind::neutral},  {"Lu Wei", BotAvatarKind::neutral},
    {"Yuki", BotAvatarKind::neutral},  {"Ola", BotAvatarKind::neutral},   {"Wes", BotAvatarKind::neutral},
    {"Koen", BotAvatarKind::neutral},  {"Lale", BotAvatarKind::neutral},  {"Max Orr", BotAvatarKind::neutral},
}};

// Both arrays are indexed by the value of BotAvatarKind, so their order must follow the enum's.
// The markers are also part of the seed text in assignBotAvatarsForMatch, so changing one
// reshuffles that kind's pool.
constexpr std::string_view kMarkers[] = {"_male_", "_female_", "_neutral_"};
constexpr std::string_view kFirstFaces[] = {"male_1", "female_1", "neutral_1"};

// Ids count from 1, with five each for male and female and four for neutral. No kind yields an
// empty pool, which assignBotAvatarsForMatch relies on when it takes pool.front().
std::vector<std::string> basePool(BotAvatarKind kind) {
  std::vector<std::string> pool;
  switch (kind) {
    case BotAvatarKind::male:
      for (int i = 1; i <= 5; ++i) pool.push_back("male_" + std::to_string(i));
      break;
    case BotAvatarKind::female:
      for (int i = 1; i <= 5; ++i) pool.push_back("female_" + std::to_string(i));
      break;
    case BotAvatarKind::neutral:
      for (int i = 1; i <= 4; ++i) pool.push_back("neutral_" + std::to_string(i));
      break;
  }
  return pool;
}

const std::string_view* faceTokenOf(std::string_view name) {
  // Binding by reference matters: the returned pointer is to the table's own element, which
  // outlives the call, where a copy would dangle.
  for (const auto& [n, token] : kFaceTable) {
    if (n == name) return &token;
  }
  return nullptr;
}

// Appends the UTF-16 code units of one code point.
template <class F>
void forEachUtf16Unit(std::string_view utf8, F emit) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b0 = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp = 0xFFFD;
    // A byte that starts no complete sequence keeps these defaults: it becomes one U+FFFD and the
    // scan moves on by one byte, so malformed input cannot stall the loop.
    std::size_t len = 1;
    auto cont = [&](std::size_t k) {
      return i + k < utf8.size() && (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    };
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0 && cont(1)) {
      cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      len = 2;
      // An overlong form is replaced as a whole: C0 80 decodes to 0, becomes one U+FFFD and skips
      // both bytes, as len is already 2.
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
      cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      len = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
      cp = ((b0 & 0x07u) << 18) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(utf8[i + 3]) & 0x3Fu);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    // Code points beyond 16 bits become a surrogate pair: for U+1F600, v is 0xF600, giving 0xD83D
    // and then 0xDE00.
    if (cp >= 0x10000) {
      std::uint32_t v = cp - 0x10000;
      emit(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      emit(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      emit(static_cast<std::uint16_t>(cp));
    }
    i += len;
  }
}

}  // namespace

// The match is exact and case-sensitive, so "milo" gives neutral. So does "Hugo", which is in the
// face table only; botAvatarToken therefore looks for a face before it asks for the kind.
BotAvatarKind avatarKindForBotName(std::string_view name) {
  for (const auto& [n, kind] : kKindTable) {
    if (n == name) return kind;
  }
  return BotAvatarKind::neutral;
}

std::string botAvatarToken(std::string_view name) {
  if (const auto* token = faceTokenOf(name)) return std::string(*token);
  return std::string(kMarkers[static_cast<int>(avatarKindForBotName(name))]);
}

// Only a marker is swapped for a face: "Ivan" gives "_male_" and then "male_1", whatever id a
// match assigned to that bot, while "Milo" keeps "milo-maverick".
std::string botFaceAssetPath(std::string_view name) {
  std::string token = botAvatarToken(name);
  for (int k = 0; k < 3; ++k) {
    if (token == kMarkers[k]) token = std::string(kFirstFaces[k]);
  }
  return "assets/avatars/defaults/" + token + ".png";
}

const std::vector<std::string>& botFaceTokens() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const std::vector<std::string> tokens = [] {
    std::vector<std::string> out;
    for (const auto& [n, token] : kFaceTable) out.emplace_back(token);
    return out;
  }();
  return tokens;
}

std::vector<std::string> botKindTableNames() {
  std::vector<std::string> out;
  for (const auto& [n, kind] : kKindTable) out.emplace_back(n);
  return out;
}

std::vector<std::string> botFaceTableNames() {
  std::vector<std::string> out;
  for (const auto& [n, token] : kFaceTable) out.emplace_back(n);
  return out;
}

std::uint32_t avatarSeedOf(std::string_view utf8) {
  std::uint32_t h = 2166136261u;
  forEachUtf16Unit(utf8, [&](std::uint16_t unit) {
    // One step per UTF-16 unit, not per byte: "é" is mixed in once as 0xE9 rather than twice as C3
    // and A9.
    h = (h ^ unit) * 16777619u;  // modulo 2^32 by unsigned arithmetic
    h &= 0x7FFFFFFFu;
  });
  return h;
}

void shuffleWithSeed(std::vector<std::string>& items, std::uint32_t seed) {
  std::uint32_t a = seed;
  // The test sees i before the decrement, so five items give i = 4, 3, 2, 1, and an empty or
  // one-item list is left alone.
  for (std::size_t i = items.size(); i-- > 1;) {
    a = a * 1664525u + 1013904223u;
    // Must come before the remainder, since the top bit would change j. With seed 1 and five
    // items, a becomes 1015568748, j is 3, and items 4 and 3 swap.
    a &= 0x7FFFFFFFu;
    std::size_t j = a % (i + 1);
    std::swap(items[i], items[j]);
  }
}

std::map<int, std::string> assignBotAvatarsForMatch(const std::vector<BotSeat>& bots,
                                                    const std::vector<std::string>& taken,
                                                    const std::string& matchKey) {
  std::vector<std::string> pools[3];
  for (int k = 0; k < 3; ++k) {
    pools[k] = basePool(static_cast<BotAvatarKind>(k));
    shuffleWithSeed(pools[k], avatarSeedOf(matchKey + "|" + std::string(kMarkers[k])));
  }
  std::vector<std::string> seen;
  for (const auto& id : taken) {
    // A repeat must not rotate the pool again, or its id would move behind ids collected later and
    // change the deal.
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    for (auto& pool : pools) {
      auto it = std::find(pool.begin(), pool.end(), id);
      // Moves a worn face to the back without dropping it, so bots reach it only after the free
      // ones. With [a, b, c, d], taking b and then c leaves [a, d, b, c].
      if (it != pool.end()) std::rotate(it, it + 1, pool.end());
    }
  }
  std::vector<BotSeat> ordered = bots;
  // Seats decide who draws first, so the order in which the caller lists the bots has no effect as
  // long as their seats differ.
  std::stable_sort(ordered.begin(), ordered.end(), [](const BotSeat& a, const BotSeat& b) { return a.seat < b.seat; });
  std::map<int, std::string> out;
  for (const auto& bot : ordered) {
    std::string token = botAvatarToken(bot.name);
    int kind = -1;
    for (int k = 0; k < 3; ++k) {
      if (token == kMarkers[k]) kind = k;
    }
    if (kind < 0) {
      // A bot's own face is given even if `taken` holds it, and uses up nothing from the pools.
      out[bot.seat] = token;
      continue;
    }
    auto& pool = pools[kind];
    std::string id = pool.front();
    // The used face goes to the back, so a pool never runs out: a sixth bot drawing from the male
    // pool gets the first one's face again.
    std::rotate(pool.begin(), pool.begin() + 1, pool.end());
    out[bot.seat] = id;
  }
  return out;
}

}  // namespace zepo::session

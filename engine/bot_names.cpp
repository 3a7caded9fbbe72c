// The pool of display names for computer players.
#include "engine/bot_names.hpp"

#include <string>

#include "engine/rng.hpp"

namespace zepo::bot_names {

// The table is static, so the returned reference and the views in it stay valid for the whole run.
// kPoolSize must equal the number of names: one too many does not compile, while one too few
// leaves an empty view at the end without any error.
const std::array<std::string_view, kPoolSize>& pool() noexcept {
  static constexpr std::array<std::string_view, kPoolSize> kNames = {
      "Aria", "Milo", "Nora", "Leo", "Zara", "Omar", "Lina", "Theo", "Maya", "Kian", "Sofia",
      "Ravi", "Elena", "Hugo", "Ines", "Yara", "Felix", "Noor", "Luca", "Amir", "Clara", "Dario",
      "Esme", "Farid", "Greta", "Hana", "Ivan", "Jonah", "Kira", "Lars", "Mina", "Nico", "Olga",
      "Pablo", "Rosa", "Sami", "Tara", "Umar", "Vera", "Wren", "Xenia", "Yusuf", "Zoe", "Arash",
      "Bianca", "Cyrus", "Dalia", "Emil", "Fatima", "Gideon", "Hedda", "Idris", "Jana", "Karim",
      "Leila", "Mateo", "Nadia", "Oskar", "Parisa", "Quinn", "Rami", "Selin", "Tomas", "Ulla",
      "Vito", "Wanda", "Yannis", "Zeno", "Anouk", "Bruno", "Cleo", "Darius", "Elif", "Finn",
      "Goli", "Hamid", "Iris", "Jasper", "Kamal", "Luna", "Marek", "Nasrin", "Otto", "Pia",
      "Reza", "Saskia", "Timo", "Uma", "Viggo", "Willa", "Yasmin", "Zain", "Ada", "Boris",
      "Celine", "Dev", "Edda", "Faris", "Gaia", "Henrik", "Ilse", "Jalal", "Katja", "Laszlo",
      "Mehdi", "Nele", "Orin", "Petra", "Rania", "Soren", "Talia", "Ugo", "Valentin", "Wilma",
      "Yuki", "Zora", "Amara", "Basil", "Cosima", "Dante", "Eva", "Ferran", "Ginny", "Hassan",
      "Ilka", "Jorge", "Kaveh", "Lotte", "Mona", "Nils", "Odile", "Peyman", "Romy", "Shirin",
      "Tobias", "Unni", "Vida", "Walid", "Yelena", "Ziva", "Anton", "Beata", "Ciro", "Dina",
      "Ezra", "Flora", "Gustav", "Hoda", "Ingrid", "Jamal", "Keira", "Levi", "Marta", "Nima",
      "Ola", "Pedro", "Raya", "Stellan", "Tina", "Vanya", "Wes", "Yasha", "Zubin", "Arvid",
      "Babak", "Carmen", "Dorian", "Elsa", "Fabio", "Gisela", "Halim", "Isak", "Juno", "Koen",
      "Lale", "Mirza", "Noa", "Ozan", "Pilar", "Rune", "Sina", "Teo", "Vesna", "Sun Hee", "Mo Li",
      "Ana Sofia", "Jin Ho", "Mei Lin", "Tae Yang", "Lu Wei", "Kai Lan", "Rio Sol", "Max Orr",
  };
  return kNames;
}

std::vector<std::string> get_random_bots(uint32_t n) {
  std::vector<std::string> names;
  if (n == 0) return names;
  // Copies the views, not the characters, so the shuffle leaves the shared table in its order.
  std::vector<std::string_view> shuffled(pool().begin(), pool().end());
  // The whole pool is shuffled even when only a few names are wanted, and taking from the front
  // then cannot repeat a name.
  rng::draw_shuffle(shuffled);
  // For n = 200 this is 193, which leaves seven places for the numbered names.
  const size_t taken = n < kPoolSize ? n : kPoolSize;
  // Reserves n rather than taken, as the numbered names go into the same vector.
  names.reserve(n);
  // Each view becomes an owned string here.
  for (size_t i = 0; i < taken; ++i) names.emplace_back(shuffled[i]);
  while (names.size() < n) names.push_back("Bot " + std::to_string(names.size() + 1));
  return names;
}

}  // namespace zepo::bot_names

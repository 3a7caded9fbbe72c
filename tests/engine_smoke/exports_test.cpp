// The library's dynamic symbol table holds exactly the names listed in
// exports.txt: every listed export is there and nothing else is exported.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A set, so order and repeats in the file do not matter; a file that cannot be opened gives an
// empty set, which the test refuses.
std::set<std::string> listed_exports() {
  std::ifstream in(std::string(ZEPO_SOURCE_DIR) + "/tests/engine_smoke/exports.txt");
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    const auto end = line.find_last_not_of(" \t\r");
    // A blank line gives npos and is skipped before line[0] is looked at; '#' marks a comment only
    // in the first column.
    if (end == std::string::npos || line[0] == '#') continue;
    names.insert(line.substr(0, end + 1));
  }
  return names;
}

// The defined global and weak symbols of the ELF file's .dynsym, read directly.
std::set<std::string> defined_dynamic_symbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  std::set<std::string> names;
  // A missing or too short file ends as an empty set, caught by the test's second ASSERT_FALSE.
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section holding its names; st_name is an
    // offset into that section.
    const Elf64_Shdr& strtab = sh[sh[i].sh_link];
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sh[i].sh_offset);
    const size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
    // Entry 0 of an ELF symbol table is the reserved undefined symbol.
    for (size_t k = 1; k < count; ++k) {
      const Elf64_Sym& s = syms[k];
      const unsigned bind = ELF64_ST_BIND(s.st_info);
      // Undefined entries are what the library imports from others, so they are not its exports.
      if (s.st_shndx == SHN_UNDEF || bind == STB_LOCAL) continue;
      names.insert(bytes.data() + strtab.sh_offset + s.st_name);
    }
  }
  return names;
}

TEST(EngineExports, DynamicSymbolTableIsExactlyTheListedExports) {
  const std::set<std::string> listed = listed_exports();
  ASSERT_FALSE(listed.empty());
  const std::set<std::string> actual = defined_dynamic_symbols(ZEPO_ENGINE_PATH);
  ASSERT_FALSE(actual.empty());
  std::vector<std::string> missing, extra;
  for (const auto& n : listed)
    if (!actual.count(n)) missing.push_back(n);
  for (const auto& n : actual)
    if (!listed.count(n)) extra.push_back(n);
  EXPECT_TRUE(missing.empty()) << "listed but not exported: " << ::testing::PrintToString(missing);
  EXPECT_TRUE(extra.empty()) << "exported but not listed: " << ::testing::PrintToString(extra);

  // The same names again through the loader: RTLD_NOW binds every function at once, so an
  // unresolved one fails here.
  void* lib = dlopen(ZEPO_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const auto& n : listed) EXPECT_NE(dlsym(lib, n.c_str()), nullptr) << n;
  dlclose(lib);
}

}  // namespace

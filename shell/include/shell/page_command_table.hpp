// The page command table: which shell commands the hosted page may call, from which content and
// from which windows and webviews. The program's table is constant data made when the program is
// built (tools/gen_page_command_table.py); nothing in it is parsed or allocated at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace shell {

// Where the calling document comes from: the application's own (local) content, or elsewhere.
enum class CommandContext : std::uint8_t { local, remote };

// One grant (or denial) of a command.
struct CommandEntry {
  CommandContext context = CommandContext::local;
  // Remote entries only: a glob over the calling document's URL.
  std::string_view remote_url;
  // Globs over the whole label, case-sensitive. Webview patterns are tried first.
  std::span<const std::string_view> windows;
  std::span<const std::string_view> webviews;
  // Index into PageCommandTable::scopes.
  std::optional<std::uint32_t> scope;
};

// A full command name ("plugin:" group "|" command, or an application command) and its entries.
struct CommandKey {
  std::string_view name;
  std::span<const CommandEntry> entries;
};

// Hash of a command name, read once per lookup whatever the number of tables it is looked up in;
// the generator computes the same functions in Python, and the generated source checks at compile
// time that both agree.
constexpr std::uint32_t command_name_hash(std::string_view name) noexcept {
  std::uint32_t h = 0x811C9DC5u;
  for (const char c : name) {
    h ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c));
    h *= 0x01000193u;
  }
  return h;
}

// The name's hash mixed with a seed: a few operations, however long the name.
constexpr std::uint32_t command_name_hash(std::uint32_t seed, std::uint32_t name_hash) noexcept {
  std::uint32_t h = name_hash ^ (seed * 0x9E3779B9u);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

constexpr std::uint32_t command_name_hash(std::uint32_t seed, std::string_view name) noexcept {
  return command_name_hash(seed, command_name_hash(name));
}

// Keys in table order with a perfect-hash index: a lookup hashes the name once, mixes that hash
// with two seeds and compares the name with at most one key. Both index arrays have a power-of-two length (or are empty).
struct CommandKeys {
  std::span<const CommandKey> keys;
  // Per bucket (first hash), the seed of the second hash.
  std::span<const std::uint16_t> seeds;
  // Per slot (second hash), the key's index + 1; 0 for a free slot.
  std::span<const std::uint16_t> slots;

  constexpr const CommandKey* find(std::string_view name) const noexcept {
    return find(name, command_name_hash(name));
  }

  // `name_hash` is command_name_hash(name).
  constexpr const CommandKey* find(std::string_view name, std::uint32_t name_hash) const noexcept {
    if (seeds.empty() || slots.empty()) return nullptr;
    const std::uint32_t bucket = command_name_hash(0, name_hash) & (bucket_count() - 1);
    const std::uint32_t slot = command_name_hash(seeds[bucket], name_hash) & (slot_count() - 1);
    const std::uint16_t index = slots[slot];
    if (index == 0 || index > keys.size()) return nullptr;
    const CommandKey& key = keys[index - 1u];
    return key.name == name ? &key : nullptr;
  }

  // True when every key is found at its own place (the generated table checks this at compile
  // time).
  constexpr bool index_is_consistent() const noexcept {
    if (!is_power_of_two(seeds.size()) || !is_power_of_two(slots.size())) return keys.empty();
    for (const CommandKey& key : keys) {
      if (find(key.name) != &key) return false;
    }
    return true;
  }

  constexpr std::size_t size() const noexcept { return keys.size(); }
  constexpr bool empty() const noexcept { return keys.empty(); }

 private:
  constexpr std::uint32_t bucket_count() const noexcept {
    return static_cast<std::uint32_t>(seeds.size());
  }
  constexpr std::uint32_t slot_count() const noexcept {
    return static_cast<std::uint32_t>(slots.size());
  }
  static constexpr bool is_power_of_two(std::size_t n) noexcept {
    return n != 0 && (n & (n - 1)) == 0 && n <= 0x80000000u;
  }
};

// A scope that command handlers may consult: allowed and denied values as JSON text.
struct CommandScope {
  std::string_view allow;
  std::string_view deny;
};

struct PageCommandTable {
  CommandKeys allowed;
  CommandKeys denied;
  std::span<const CommandScope> scopes;
  // Index into `scopes` of the scope that applies to every command, if any.
  std::optional<std::uint32_t> global_scope;
  // When on, application commands from local content are judged against the table too.
  bool app_declares_command_permissions = false;
};

}  // namespace shell

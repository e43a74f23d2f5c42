// Z85: the ZeroMQ base-85 text form of binary data whose length is a multiple of four.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Each group of 4 bytes, read big-endian, becomes 5 characters, most significant digit first.
// Gives nothing when the length is not a multiple of four.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> data);
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace shell

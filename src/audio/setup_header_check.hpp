// What a Vorbis setup header's codebooks make a decoder allocate, worked out from the header before any decoder
// reads it: stb_vorbis multiplies the counts it reads into sizes of `int`, which a damaged header can wrap, and
// allocates whatever they come to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessarix {

// std::nullopt when the codebooks' tables, added up as a decoder lays them out, stay within `limit` bytes, or when
// the packet is not a setup header whose codebooks can be read to the end: its structure is the decoder's to
// judge. Otherwise a printable description, such as "setup header: codebook 3 takes the tables to 1342177280
// bytes, more than the 1048576 a clip may take".
[[nodiscard]] std::optional<std::string> check_setup_header_memory(std::span<const std::uint8_t> packet,
                                                                   std::size_t limit);

}  // namespace tessarix

// Whole-clip validation of a built-in sound before the game uses it: the Ogg framing of every page,
// then the Vorbis identification, comment and setup headers. A single damaged byte anywhere is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tessarix {

// The most memory a clip's headers may take to read. The game's clips need about 190 KB (their setup's tables
// 179 KB, 7 KB of scratch space to build them, 4 KB to decode a frame); five times that leaves room for any clip
// encoded alike, while a damaged header that claims more is refused before anything is allocated for it.
inline constexpr std::size_t clip_setup_memory_limit = std::size_t{1} << 20;

// std::nullopt for a sound, complete clip: one logical Ogg stream, every page intact and in order,
// whose first page holds only a Vorbis I identification header in the game's audio format
// (audio/audio_format.hpp: the mixer is built for it), whose comment header's lengths fit in it, and whose
// setup header's codebooks fit in clip_setup_memory_limit. Otherwise a short printable description of the first fault,
// such as "page 3: checksum mismatch" (pages counted from 1).
[[nodiscard]] std::optional<std::string> check_ogg_vorbis_clip(std::span<const std::uint8_t> bytes);

// The Ogg page checksum of `bytes` (CRC-32, polynomial 0x04c11db7, not reflected, initial value 0,
// no final xor). A page's checksum is this over the whole page with its checksum field zeroed.
[[nodiscard]] std::uint32_t ogg_crc32(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace tessarix

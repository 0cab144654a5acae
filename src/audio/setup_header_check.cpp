// Walks a Vorbis I setup header's codebooks, in the order the format lays them out (sync pattern, dimensions,
// entries, lengths, lookup), counting the tables a decoder builds for each in 64 bits, where no count can wrap.
#include "audio/setup_header_check.hpp"

#include <algorithm>
#include <bit>
#include <string_view>

namespace tessarix {
namespace {

// Vorbis packs its fields from the least significant bit of each byte up.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The next `count` bits (at most 32) as a number, or std::nullopt past the end of the packet.
    std::optional<std::uint32_t> read(unsigned count) {
        if (!skip(count)) return std::nullopt;
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint64_t bit = position_ - count + i;
            value |= static_cast<std::uint32_t>((bytes_[bit / 8] >> (bit % 8)) & 1u) << i;
        }
        return value;
    }

    bool skip(std::uint64_t count) {
        if (count > bytes_.size() * std::uint64_t{8} - position_) return false;
        position_ += count;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

constexpr std::uint32_t codebook_sync = 0x564342;  // "BCV"
constexpr unsigned longest_codeword = 32;

// The largest r with r to the power `dimensions` at most `entries`: a type-1 lookup's values per dimension.
std::uint64_t lookup1_values(std::uint64_t entries, std::uint64_t dimensions) {
    const auto power_within = [&](std::uint64_t r) {
        std::uint64_t power = 1;
        for (std::uint64_t d = 0; d < dimensions; ++d) {
            if (power > entries / r) return false;
            power *= r;
        }
        return true;
    };
    if (entries == 0) return 0;
    std::uint64_t within = 1;  // a bisection: the powers grow with r
    std::uint64_t beyond = entries + 1;
    while (beyond - within > 1) {
        const std::uint64_t middle = within + (beyond - within) / 2;
        (power_within(middle) ? within : beyond) = middle;
    }
    return within;
}

// Reads past the codeword lengths; false where the packet ends or the lengths are not well formed.
bool skip_codeword_lengths(BitReader& reader, std::uint32_t entries) {
    const auto ordered = reader.read(1);
    if (!ordered) return false;
    if (*ordered == 0) {
        const auto sparse = reader.read(1);
        if (!sparse) return false;
        if (*sparse == 0) return reader.skip(std::uint64_t{5} * entries);
        for (std::uint32_t entry = 0; entry < entries; ++entry) {
            const auto used = reader.read(1);
            if (!used || (*used == 1 && !reader.skip(5))) return false;
        }
        return true;
    }
    const auto first_length = reader.read(5);
    if (!first_length) return false;
    std::uint32_t entry = 0;
    for (unsigned length = *first_length + 1; entry < entries; ++length) {
        if (length > longest_codeword) return false;
        const auto count = reader.read(static_cast<unsigned>(std::bit_width(entries - entry)));
        if (!count || *count > entries - entry) return false;
        entry += *count;
    }
    return true;
}

struct CodebookTables {
    std::uint64_t bytes = 0;
    bool complete = false;  // read to its end, so the next codebook follows
};

// One codebook: its bytes as a decoder holds them, at the most (lengths, codewords and their sorted copies;
// the lookup's quantised values while it is built and the values it expands them to).
CodebookTables read_codebook(BitReader& reader) {
    const auto sync = reader.read(24);
    const auto dimensions = reader.read(16);
    const auto entries = reader.read(24);
    if (!sync || *sync != codebook_sync || !dimensions || !entries) return {};
    if (!skip_codeword_lengths(reader, *entries)) return {};
    CodebookTables tables;
    tables.bytes = std::uint64_t{*entries} * (1 + 4) + (std::uint64_t{*entries} + 1) * 2 * 4;
    const auto lookup_type = reader.read(4);
    if (!lookup_type || *lookup_type > 2) return {};
    if (*lookup_type != 0) {
        if (!reader.skip(32 + 32)) return {};  // minimum and delta
        const auto value_bits = reader.read(4);
        if (!value_bits || !reader.skip(1)) return {};  // and sequence_p
        const std::uint64_t expanded = std::uint64_t{*entries} * *dimensions;
        const std::uint64_t values = *lookup_type == 1 ? lookup1_values(*entries, *dimensions) : expanded;
        // Counted before the values are read: a decoder allocates for them first.
        tables.bytes += values * 2 + expanded * 4;
        if (!reader.skip(values * (*value_bits + 1))) return tables;
    }
    tables.complete = true;
    return tables;
}

}  // namespace

std::optional<std::string> check_setup_header_memory(std::span<const std::uint8_t> packet, std::size_t limit) {
    constexpr std::uint8_t setup_packet_type = 5;
    constexpr std::string_view vorbis = "vorbis";
    if (packet.size() < 1 + vorbis.size() || packet[0] != setup_packet_type ||
        !std::equal(vorbis.begin(), vorbis.end(), packet.begin() + 1)) {
        return std::nullopt;
    }
    BitReader reader(packet.subspan(1 + vorbis.size()));
    const auto codebooks = reader.read(8);
    if (!codebooks) return std::nullopt;
    std::uint64_t total = 0;
    for (std::uint32_t number = 1; number <= *codebooks + 1; ++number) {
        const CodebookTables tables = read_codebook(reader);
        total += tables.bytes;
        if (total > limit) {
            return "setup header: codebook " + std::to_string(number) + " takes the tables to " +
                   std::to_string(total) + " bytes, more than the " + std::to_string(limit) + " a clip may take";
        }
        if (!tables.complete) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tessarix

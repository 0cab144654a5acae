// What a setup header's codebooks would make a decoder allocate: the game's own headers pass, a header whose
// codebooks claim more than a clip may take is refused with the codebook that passes the limit, and a header
// that cannot be read to its end is left to the decoder.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/ogg_clip_check.hpp"
#include "audio/setup_header_check.hpp"

namespace tessarix {
namespace {

// Writes fields the way Vorbis packs them: from the least significant bit of each byte up.
class BitWriter {
public:
    BitWriter& put(std::uint64_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++bits_) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (bits_ % 8));
        }
        return *this;
    }
    [[nodiscard]] std::vector<std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t bits_ = 0;
};

struct Codebook {
    std::uint32_t dimensions;
    std::uint32_t entries;  // a power of two: an ordered codebook, every codeword as long
    unsigned lookup_type;
    std::uint64_t values = 0;  // lookup values written, one bit each
};

// A setup header with these codebooks and nothing after them (what follows is the decoder's to read).
std::vector<std::uint8_t> setup_header(const std::vector<Codebook>& codebooks) {
    BitWriter writer;
    for (const char c : std::string("\x05vorbis")) writer.put(static_cast<std::uint8_t>(c), 8);
    writer.put(codebooks.size() - 1, 8);
    for (const Codebook& book : codebooks) {
        writer.put(0x564342, 24).put(book.dimensions, 16).put(book.entries, 24);
        unsigned length = 0;
        while ((std::uint32_t{1} << length) < book.entries) ++length;
        writer.put(1, 1).put(length - 1, 5).put(book.entries, static_cast<unsigned>(std::bit_width(book.entries)));
        writer.put(book.lookup_type, 4);
        if (book.lookup_type != 0) {
            writer.put(0, 32).put(0, 32).put(0, 4).put(0, 1);  // minimum, delta, one bit a value, no sequence
            for (std::uint64_t v = 0; v < book.values; ++v) writer.put(1, 1);
        }
    }
    return writer.bytes();
}

struct SetupCase {
    const char* name;
    std::vector<Codebook> codebooks;
    std::optional<std::string> fault;
};

void PrintTo(const SetupCase& setup_case, std::ostream* out) { *out << setup_case.name; }

class SetupHeaderMemory : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupHeaderMemory, IsCountedBeforeAnyDecoderReadsIt) {
    EXPECT_EQ(check_setup_header_memory(setup_header(GetParam().codebooks), clip_setup_memory_limit), GetParam().fault);
}

// Per codebook: 5 bytes an entry for its lengths and codewords, 8 an entry and 8 more for the sorted copies, and
// for a lookup 2 bytes a value and 4 for each of entries times dimensions.
const SetupCase setup_cases[] = {
    {"SmallCodebooksPass", {{2, 256, 0}, {4, 1024, 1, 5}, {2, 64, 2, 128}}, std::nullopt},
    // Type 1: entries times dimensions expanded, however few values are read; counted in 64 bits.
    {"AnExpandedLookupPastTheLimit",
     {{2, 256, 0}, {32768, 8192, 1, 1}},
     "setup header: codebook 2 takes the tables to 1073851666 bytes, more than the 1048576 a clip may take"},
    // Type 2: entries times dimensions values, whose size stb_vorbis works out in an int, where twice these many
    // come to -131072; refused before the values, which the packet does not even hold.
    {"ALookupWhoseCountWouldWrap",
     {{65535, 65536, 2}},
     "setup header: codebook 1 takes the tables to 25770262536 bytes, more than the 1048576 a clip may take"},
    // 311304 bytes each.
    {"ManyCodebooksTogetherPastTheLimit",
     {{1, 16384, 2, 16384}, {1, 16384, 2, 16384}, {1, 16384, 2, 16384}, {1, 16384, 2, 16384}},
     "setup header: codebook 4 takes the tables to 1245216 bytes, more than the 1048576 a clip may take"},
    {"ThreeOfThemPass", {{1, 16384, 2, 16384}, {1, 16384, 2, 16384}, {1, 16384, 2, 16384}}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(SetupHeader, SetupHeaderMemory, ::testing::ValuesIn(setup_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Structure is the decoder's to judge: a packet that is no setup header, a broken codebook sync or a header cut
// short before any claim passes the limit is left alone.
TEST(SetupHeaderMemory, LeavesWhatItCannotReadToTheDecoder) {
    std::vector<std::uint8_t> not_setup = setup_header({{32768, 8192, 1, 1}});
    not_setup[0] = 3;
    std::vector<std::uint8_t> broken_sync = setup_header({{2, 256, 0}, {32768, 8192, 1, 1}});
    broken_sync[8] ^= 0x01;
    std::vector<std::uint8_t> cut_short = setup_header({{2, 256, 0}, {32768, 8192, 1, 1}});
    cut_short.resize(12);
    for (const auto& packet : {not_setup, broken_sync, cut_short, std::vector<std::uint8_t>{}}) {
        EXPECT_EQ(check_setup_header_memory(packet, clip_setup_memory_limit), std::nullopt);
    }
}

}  // namespace
}  // namespace tessarix

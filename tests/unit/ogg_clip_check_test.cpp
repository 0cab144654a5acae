// Whole-clip validation: the built-in clips pass, any damaged byte is caught, and each kind of fault
// is described exactly. Damaged clips are made from clip 5 (three pages) by editing its pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "audio/ogg_clip_check.hpp"
#include "embedded_assets.hpp"

namespace tessarix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The elements are functions that return a clip's bytes, hence the extra call where they are used.
// The order matters: clip numbers start at 1, so clip 5 is element 4.
constexpr std::array builtin_clips = {assets::sound_1_ogg, assets::sound_2_ogg, assets::sound_3_ogg,
                                      assets::sound_4_ogg, assets::sound_5_ogg, assets::sound_6_ogg};

// Returns a copy the caller may damage freely. A clip number of 0 or above 6 makes at() throw.
Bytes clip_bytes(std::size_t clip_number) {
    const auto bytes = builtin_clips.at(clip_number - 1)();
    return {bytes.begin(), bytes.end()};
}

// ---- An editable model of a clip's pages, written back with fresh checksums ----

constexpr std::uint8_t flag_continued = 0x01;
// Marks the first page of a logical stream; the end flag below marks its last.
constexpr std::uint8_t flag_bos = 0x02;
constexpr std::uint8_t flag_eos = 0x04;
// The fixed part of a page header. Its last byte, at offset 26, counts the entries of the segment
// table that follows, and the body comes after that table.
constexpr std::size_t page_header_size = 27;

// Holds the fields an edit may change. The capture pattern, segment count and checksum are left
// out because serialize() rebuilds them. An edit must keep the sum of the lacing values equal to
// the body size, and at most 255 lacing values, since the count is stored in one byte.
struct TestPage {
    std::uint8_t version = 0;
    std::uint8_t flags = 0;
    // Kept as raw bytes, since no edit here needs its numeric value.
    std::array<std::uint8_t, 8> granule{};
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    // One length per segment. A value of 255 means the packet goes on in the next segment,
    // possibly on the next page; a smaller value ends the packet.
    Bytes lacing;
    Bytes body;
};

// Reads least significant byte first, whatever the host's byte order: bytes 01 02 00 00 give
// 0x201, or 513. The four bytes must exist.
std::uint32_t u32_at(const Bytes& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// The inverse of u32_at. It overwrites four existing bytes and does not grow the buffer.
void put_u32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Reads well-formed pages only: it is fed the built-in clips.
std::vector<TestPage> parse_pages(const Bytes& bytes) {
    std::vector<TestPage> pages;
    // The loop has no step of its own; the offset moves on by a whole page at the end of the body.
    for (std::size_t offset = 0; offset < bytes.size();) {
        TestPage page;
        page.version = bytes[offset + 4];
        page.flags = bytes[offset + 5];
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset + 6), 8, page.granule.begin());
        page.serial = u32_at(bytes, offset + 14);
        page.sequence = u32_at(bytes, offset + 18);
        const auto lacing_begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset + page_header_size);
        page.lacing.assign(lacing_begin, lacing_begin + bytes[offset + 26]);
        std::size_t body_size = 0;
        // The page stores no body length, so it is the sum of the lacing values: 255, 255, 10
        // means 520 bytes.
        for (const std::uint8_t lacing : page.lacing) body_size += lacing;
        const auto body_begin = lacing_begin + static_cast<std::ptrdiff_t>(page.lacing.size());
        page.body.assign(body_begin, body_begin + static_cast<std::ptrdiff_t>(body_size));
        // Must come before the move below, which leaves page.lacing without a dependable size.
        offset += page_header_size + page.lacing.size() + body_size;
        pages.push_back(std::move(page));
    }
    return pages;
}

// Writes the pages back to back, deriving each segment count and checksum from the content.
// Sequence numbers and flags go out as they stand, so a test can make them wrong while the
// checksum stays right.
Bytes serialize(const std::vector<TestPage>& pages) {
    Bytes bytes;
    for (const TestPage& page : pages) {
        Bytes header = {'O', 'g', 'g', 'S', page.version, page.flags};
        header.insert(header.end(), page.granule.begin(), page.granule.end());
        // Pads the 14 bytes written so far to 27 with zeros, which leaves the checksum field zero
        // as the checksum calculation requires.
        header.resize(page_header_size);
        put_u32(header, 14, page.serial);
        put_u32(header, 18, page.sequence);
        header[26] = static_cast<std::uint8_t>(page.lacing.size());
        Bytes whole = header;
        whole.insert(whole.end(), page.lacing.begin(), page.lacing.end());
        whole.insert(whole.end(), page.body.begin(), page.body.end());
        // Comes last because the checksum covers the header, the segment table and the body
        // together.
        put_u32(whole, 22, ogg_crc32(whole));  // the field is still zero here
        bytes.insert(bytes.end(), whole.begin(), whole.end());
    }
    return bytes;
}

// For edits that add or remove pages but should not cause a sequence fault. PageMissing leaves
// this call out on purpose.
void renumber(std::vector<TestPage>& pages) {
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i].sequence = static_cast<std::uint32_t>(i);
}

// Moves segments [at_segment, end) of page `index` into a new page after it, as an encoder does
// when a page fills up; `mark_continued` is what a correct encoder would set when a packet is split.
void split_page(std::vector<TestPage>& pages, std::size_t index, std::size_t at_segment, bool mark_continued) {
    // This reference is valid until the insert below, which may move the vector's storage, so both
    // halves are finished before then.
    TestPage& first = pages[index];
    TestPage second = first;
    std::size_t first_body = 0;
    // Body bytes that belong to the segments staying on the first page, and so the point where the
    // body is cut.
    for (std::size_t i = 0; i < at_segment; ++i) first_body += first.lacing[i];
    // A cut right after a 255 falls inside a packet. This reads the segment before the cut, so
    // at_segment must be at least 1.
    const bool splits_packet = first.lacing[at_segment - 1] == 255;
    second.flags =
        static_cast<std::uint8_t>((first.flags & ~flag_bos) | (splits_packet && mark_continued ? flag_continued : 0));
    // If the page ended the stream, that flag now belongs to the second half, which kept it from
    // the copy.
    first.flags = static_cast<std::uint8_t>(first.flags & ~flag_eos);
    second.lacing.erase(second.lacing.begin(), second.lacing.begin() + static_cast<std::ptrdiff_t>(at_segment));
    second.body.erase(second.body.begin(), second.body.begin() + static_cast<std::ptrdiff_t>(first_body));
    first.lacing.resize(at_segment);
    first.body.resize(first_body);
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(second));
    renumber(pages);
}

// Walks the segment tables from the start; page numbers begin at 1, so page 1 gives 0. Asking for
// the page after the last gives the size of the clip. The pages before the wanted one must still
// be intact.
std::size_t page_offset(const Bytes& bytes, std::size_t page_number) {
    std::size_t offset = 0;
    for (std::size_t number = 1; number < page_number; ++number) {
        std::size_t body_size = 0;
        for (std::size_t i = 0; i < bytes[offset + 26]; ++i) body_size += bytes[offset + page_header_size + i];
        offset += page_header_size + bytes[offset + 26] + body_size;
    }
    return offset;
}

using PageEdit = std::function<void(std::vector<TestPage>&)>;
using ByteEdit = std::function<void(Bytes&)>;

// Wraps an edit of the page model as an edit of bytes. Since the pages are written back with
// matching checksums, the checker gets past the checksum test and reports the fault the edit made.
ByteEdit edit_pages(PageEdit edit) {
    return [edit = std::move(edit)](Bytes& bytes) {
        auto pages = parse_pages(bytes);
        edit(pages);
        bytes = serialize(pages);
    };
}

// Overwrites bytes of the identification header (page 1's body) from `at` and reseals the page.
ByteEdit patch_identification(std::size_t at, Bytes values) {
    // Replaces bytes in place, so the packet length and lacing stay right; the values must fit in
    // the body. Fields are little-endian: Rate44100 writes 0x44, 0xac at 12, making 0xac44 =
    // 44100, and the upper two bytes are already zero because 48000 also fits in two.
    return edit_pages([=](std::vector<TestPage>& pages) {
        std::copy(values.begin(), values.end(), pages[0].body.begin() + static_cast<std::ptrdiff_t>(at));
    });
}

// Overwrites bytes of the comment header, the first packet of page 2 (144 bytes in clip 5), and reseals
// the page: the vendor length is at 7, the comment count at 63, the two comments' lengths at 67 and 119,
// and the framing byte at 143.
ByteEdit patch_comment_header(std::size_t at, Bytes values) {
    // As an example, a vendor length of 133 puts the vendor string's end at 11 + 133 = 144, the
    // end of the packet, so no room is left for the count. With a count of 19, two real comments
    // are read up to 143, and a third length would need four bytes where one remains.
    return edit_pages([=](std::vector<TestPage>& pages) {
        std::copy(values.begin(), values.end(), pages[1].body.begin() + static_cast<std::ptrdiff_t>(at));
    });
}

// Leaves the checksum as it was, unlike the edits above, so the damage shows up as a mismatch
// unless an earlier check catches it. The offset counts from the start of the page header, and
// at() throws if it falls outside the clip.
ByteEdit xor_byte_in_page(std::size_t page_number, std::size_t offset_in_page, std::uint8_t mask) {
    return [=](Bytes& bytes) { bytes.at(page_offset(bytes, page_number) + offset_in_page) ^= mask; };
}

// ---- The built-in clips and clips that differ from them only in harmless ways ----

TEST(OggClipCheck, AcceptsEveryBuiltinClip) {
    for (std::size_t number = 1; number <= builtin_clips.size(); ++number) {
        EXPECT_EQ(check_ogg_vorbis_clip(builtin_clips[number - 1]()), std::nullopt) << "sound_" << number << ".ogg";
    }
}

// The page model above must reproduce a clip exactly, or the damaged clips below mean nothing.
TEST(OggClipCheck, PageModelRoundTripsEveryBuiltinClip) {
    // Equality includes the checksums stored in the clips, so this also confirms that ogg_crc32
    // and the zeroed field agree with them.
    for (std::size_t number = 1; number <= builtin_clips.size(); ++number) {
        const Bytes bytes = clip_bytes(number);
        EXPECT_EQ(serialize(parse_pages(bytes)), bytes) << "sound_" << number << ".ogg";
    }
}

TEST(OggClipCheck, AcceptsAPacketContinuedOnTheNextPage) {
    auto pages = parse_pages(clip_bytes(5));
    split_page(pages, 1, 5, true);  // inside the setup header
    // Proves that segment 5 really starts inside a packet. If the cut fell between packets the
    // flag would be clear and the test would cover nothing new.
    ASSERT_EQ(pages[2].flags, flag_continued);
    EXPECT_EQ(check_ogg_vorbis_clip(serialize(pages)), std::nullopt);
}

TEST(OggClipCheck, AcceptsAnEmptyEndOfStreamPage) {
    auto pages = parse_pages(clip_bytes(5));
    // Copied before the flags are cleared below, so the new page keeps the end-of-stream flag, the
    // serial number and the granule position.
    TestPage end = pages.back();
    end.lacing.clear();
    end.body.clear();
    // The old last page must lose its end-of-stream flag, or the clip would fail for ending before
    // its last page.
    pages.back().flags = 0;
    pages.push_back(end);
    renumber(pages);
    EXPECT_EQ(check_ogg_vorbis_clip(serialize(pages)), std::nullopt);
}

// ---- Any single damaged byte ----

TEST(OggClipCheck, RejectsEverySingleByteChangeOfAClip) {
    const Bytes original = clip_bytes(5);
    std::vector<std::size_t> accepted_bit_flips;
    std::vector<std::size_t> accepted_byte_inversions;
    Bytes damaged = original;
    for (std::size_t at = 0; at < original.size(); ++at) {
        // The flipped bit moves with the position so that all eight bit places get tried: byte 10
        // has bit 2 flipped, mask 0x04.
        damaged[at] = static_cast<std::uint8_t>(original[at] ^ (1u << (at % 8)));
        if (!check_ogg_vorbis_clip(damaged)) accepted_bit_flips.push_back(at);
        // Starts from the original byte again, so the inversion does not add to the bit flip.
        damaged[at] = static_cast<std::uint8_t>(original[at] ^ 0xffu);
        if (!check_ogg_vorbis_clip(damaged)) accepted_byte_inversions.push_back(at);
        // Restores the byte so that each check sees a clip with a single damaged position.
        damaged[at] = original[at];
    }
    // Comparing lists of positions gives one failure that names the accepted places, instead of a
    // separate failure for each byte.
    EXPECT_EQ(accepted_bit_flips, std::vector<std::size_t>{}) << "positions where one flipped bit passed";
    EXPECT_EQ(accepted_byte_inversions, std::vector<std::size_t>{}) << "positions where an inverted byte passed";
}

// ---- Each kind of fault, with its description ----

struct FaultCase {
    const char* name;
    // Run on a fresh copy of clip 5, so cases cannot affect each other.
    ByteEdit damage;
    const char* fault;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaultCase. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const FaultCase& fault_case, std::ostream* out) { *out << fault_case.name; }

class OggClipFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(OggClipFault, IsDescribed) {
    Bytes bytes = clip_bytes(5);
    GetParam().damage(bytes);
    // Compares the whole message, so a change of wording in the checker must be repeated in the
    // table below. A clip that is accepted gives nullopt and fails too.
    EXPECT_EQ(check_ogg_vorbis_clip(bytes), std::optional<std::string>(GetParam().fault));
}

// Clip 5's pages: 1 the identification header (30 bytes), 2 comment and setup headers, 3 audio.
constexpr std::size_t checksum_field = 22;
// The 30-byte identification packet needs a single lacing value, so the body starts at 27 + 1 =
// 28.
constexpr std::size_t page_1_body = page_header_size + 1;

// Each entry expects one message, so where damage breaks several rules the entry also fixes which
// is reported first. In the blocksize cases the low four bits are the exponent of blocksize_0 and
// the high four that of blocksize_1: 0x8b means 2^11 = 2048 and 2^8 = 256, which is the wrong way
// round.
const FaultCase fault_cases[] = {
    // Damage that only the checksum sees.
    {"ByteInIdentificationHeader", xor_byte_in_page(1, page_1_body + 3, 0x20), "page 1: checksum mismatch"},
    {"ByteInSetupHeaderPage", xor_byte_in_page(2, 2000, 0x01), "page 2: checksum mismatch"},
    {"ByteInAudioPage", xor_byte_in_page(3, 1500, 0xff), "page 3: checksum mismatch"},
    {"ByteInChecksumField", xor_byte_in_page(3, checksum_field + 2, 0x10), "page 3: checksum mismatch"},
    {"ByteInGranulePosition", xor_byte_in_page(3, 6, 0x01), "page 3: checksum mismatch"},
    // Framing.
    {"CapturePattern", xor_byte_in_page(2, 0, 0x01), "page 2: missing capture pattern"},
    {"NotOggAtAll", [](Bytes& b) { b = {'R', 'I', 'F', 'F', 0, 0, 0, 0}; }, "page 1: missing capture pattern"},
    {"Empty", [](Bytes& b) { b.clear(); }, "empty clip"},
    {"StructureVersion", edit_pages([](auto& p) { p[1].version = 1; }),
     "page 2: stream structure version 1, expected 0"},
    {"UnknownHeaderTypeFlag", edit_pages([](auto& p) { p[1].flags |= 0x10; }),
     "page 2: unknown header type flags 0x10"},
    // Truncation and what follows the last page.
    {"CutInLastPageBody", [](Bytes& b) { b.erase(b.end() - 100, b.end()); }, "truncated page 3"},
    {"CutInLastPageSegmentTable", [](Bytes& b) { b.resize(page_offset(b, 3) + page_header_size + 5); },
     "truncated page 3"},
    {"CutInLastPageHeader", [](Bytes& b) { b.resize(page_offset(b, 3) + 10); }, "truncated page 3"},
    {"CutInCapturePattern", [](Bytes& b) { b.resize(page_offset(b, 3) + 2); }, "truncated page 3"},
    {"CutAtPageBoundary", [](Bytes& b) { b.resize(page_offset(b, 3)); }, "last page lacks end-of-stream"},
    {"TrailingGarbage",
     [](Bytes& b) {
         // These bytes do not begin like a capture pattern, so they are counted as trailing data.
         // The two bytes left by CutInCapturePattern do, and are reported as a truncated page.
         b.insert(b.end(), {'j', 'u', 'n', 'k', '!'});
     },
     "5 bytes after the last page"},
    {"OneTrailingByte", [](Bytes& b) { b.push_back(0); }, "1 byte after the last page"},
    // Streams.
    {"SecondStreamSpliced",
     [](Bytes& b) {
         // Puts page 3 of clip 6, with its own valid checksum, before page 3 of clip 5; its serial
         // number is what gives it away.
         const Bytes other = clip_bytes(6);
         const auto other_page_3 = other.begin() + static_cast<std::ptrdiff_t>(page_offset(other, 3));
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(page_offset(b, 3)), other_page_3,
                  other_page_3 + static_cast<std::ptrdiff_t>(page_offset(other, 4) - page_offset(other, 3)));
     },
     "page 3: second logical stream"},
    {"SecondStreamChained",
     [](Bytes& b) {
         // Ogg permits one complete stream after another, but a clip here must hold a single
         // stream, so the appended clip's first page is refused as page 4.
         const Bytes other = clip_bytes(6);
         b.insert(b.end(), other.begin(), other.end());
     },
     "page 4: second logical stream"},
    {"SerialChanged", edit_pages([](auto& p) { p[2].serial ^= 1; }), "page 3: second logical stream"},
    {"MissingBeginningOfStream", edit_pages([](auto& p) { p[0].flags = 0; }), "first page lacks beginning-of-stream"},
    {"MissingEndOfStream", edit_pages([](auto& p) { p[2].flags = 0; }), "last page lacks end-of-stream"},
    {"LaterBeginningOfStream", edit_pages([](auto& p) { p[1].flags |= flag_bos; }),
     "page 2: beginning-of-stream after the first page"},
    {"EarlyEndOfStream", edit_pages([](auto& p) { p[1].flags |= flag_eos; }),
     "page 2: end-of-stream before the last page"},
    {"PageMissing", edit_pages([](auto& p) { p.erase(p.begin() + 1); }), "page 2: sequence number 2, expected 1"},
    {"PagesSwapped", edit_pages([](auto& p) {
         std::swap(p[1], p[2]);
         // Swaps the flags back so that the end-of-stream mark stays on the last page and the
         // sequence numbers are what is out of order.
         std::swap(p[1].flags, p[2].flags);
     }),
     "page 2: sequence number 2, expected 1"},
    {"SequenceNotFromZero", edit_pages([](auto& p) {
         // The numbers still rise by one from page to page, so the wrong starting value is the one
         // rule broken.
         for (auto& page : p) ++page.sequence;
     }),
     "page 1: sequence number 1, expected 0"},
    // Packets across pages.
    {"ContinuationWithoutPacket", edit_pages([](auto& p) { p[2].flags |= flag_continued; }),
     "page 3: continuation flag set, but no packet to continue"},
    {"ContinuationOnFirstPage", edit_pages([](auto& p) { p[0].flags |= flag_continued; }),
     "page 1: continuation flag set, but no packet to continue"},
    {"ContinuationMissing", edit_pages([](auto& p) { split_page(p, 1, 5, false); }),
     "page 3: continuation flag missing, but a packet is unfinished"},
    {"StreamEndsInsidePacket", edit_pages([](auto& p) {
         // Cuts page 2 inside a packet, drops the rest and marks the new last page as the end,
         // which leaves the unfinished packet as the fault.
         split_page(p, 1, 5, true);
         p.resize(2);
         p[1].flags |= flag_eos;
     }),
     "last page ends inside a packet"},
    {"IdentificationHeaderNotAlone", edit_pages([](auto& p) {
         // Moves the segments and body of page 2 onto page 1 and renumbers, so framing and
         // sequence stay valid while the first page holds more than its one packet.
         p[0].lacing.insert(p[0].lacing.end(), p[1].lacing.begin(), p[1].lacing.end());
         p[0].body.insert(p[0].body.end(), p[1].body.begin(), p[1].body.end());
         p.erase(p.begin() + 1);
         renumber(p);
     }),
     "first page does not hold the identification header alone"},
    // The identification header.
    {"Mono", patch_identification(11, {1}), "identification header: 1 channel, expected 2"},
    {"SixChannels", patch_identification(11, {6}), "identification header: 6 channels, expected 2"},
    {"Rate44100", patch_identification(12, {0x44, 0xac}), "identification header: 44100 Hz, expected 48000"},
    {"NotIdentificationPacket", patch_identification(0, {3}), "first packet is not a Vorbis identification header"},
    {"NotVorbis", patch_identification(6, {'z'}), "first packet is not a Vorbis identification header"},
    {"VorbisVersion", patch_identification(7, {1}), "identification header: Vorbis version 1, expected 0"},
    {"BlocksizeTooLarge", patch_identification(28, {0xe8}), "identification header: blocksize 16384 outside 64..8192"},
    {"BlocksizeTooSmall", patch_identification(28, {0xb5}), "identification header: blocksize 32 outside 64..8192"},
    {"BlocksizesSwapped", patch_identification(28, {0x8b}),
     "identification header: blocksize_0 2048 larger than blocksize_1 256"},
    {"FramingBitClear", patch_identification(29, {0}), "identification header: framing bit not set"},
    {"IdentificationHeaderTooLong", edit_pages([](auto& p) {
         p[0].body.push_back(0);
         // The lacing value must grow with the body, or the page would be written with a byte its
         // segment table does not cover.
         p[0].lacing[0] = 31;
     }),
     "identification header: 31 bytes, expected 30"},
    // The comment header: a decoder trusts its lengths, so each must fit in the packet.
    {"NotCommentPacket", patch_comment_header(0, {5}), "second packet is not a Vorbis comment header"},
    {"NoCommentHeader", edit_pages([](auto& p) {
         p.resize(1);
         // Page 1 becomes a properly ended stream of one page, so the checker reaches the missing
         // second packet instead of stopping at a missing end flag.
         p[0].flags |= flag_eos;
     }),
     "no comment header"},
    {"VendorLengthHuge", patch_comment_header(7, {0xff, 0xff, 0xff, 0xff}),
     "comment header: vendor string overruns the packet"},
    {"VendorLengthLeavesNoCount", patch_comment_header(7, {133}), "comment header: comment count overruns the packet"},
    // 0x20000001 eight-byte pointers wrap to 8 bytes in 32-bit arithmetic.
    {"CommentCountWrapsAPointerArray", patch_comment_header(63, {0x01, 0, 0, 0x20}),
     "comment header: comment count overruns the packet"},
    // 77 bytes follow the count: room for at most 19 lengths.
    {"CommentCountOneTooMany", patch_comment_header(63, {20}), "comment header: comment count overruns the packet"},
    {"CommentCountFitsButCommentsDoNot", patch_comment_header(63, {19}),
     "comment header: comment 3 overruns the packet"},
    {"FirstCommentHuge", patch_comment_header(67, {0xaa, 0xaa, 0xf3, 0x3c}),
     "comment header: comment 1 overruns the packet"},
    // 21 bytes follow the second length: the comment may take them all, but then the framing byte is gone.
    {"LastCommentOneByteTooLong", patch_comment_header(119, {22}), "comment header: comment 2 overruns the packet"},
    {"LastCommentSwallowsTheFramingByte", patch_comment_header(119, {21}), "comment header: framing bit not set"},
    {"CommentFramingBitClear", patch_comment_header(143, {0}), "comment header: framing bit not set"},
};

// The case name becomes part of the test name, so each must be unique and use just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(DamagedClips, OggClipFault, ::testing::ValuesIn(fault_cases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarix

// Validates a whole Ogg Vorbis clip: Ogg pages as RFC 3533 lays them out, then the Vorbis I
// identification and comment headers, and what the setup header would make a decoder allocate. Runs once per built-in
// clip at start-up, so it favours plain clarity.
#include "audio/ogg_clip_check.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <numeric>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "audio/audio_format.hpp"
#include "audio/setup_header_check.hpp"

namespace tessarix {
namespace {

// Offsets into a page's fixed header of 27 bytes. Its last byte, at 26, says how many bytes of
// segment table follow, and the body comes after those.
constexpr std::size_t page_header_size = 27;
constexpr std::size_t version_offset = 4;
constexpr std::size_t flags_offset = 5;
constexpr std::size_t serial_offset = 14;
constexpr std::size_t sequence_offset = 18;
constexpr std::size_t checksum_offset = 22;
constexpr std::size_t segment_count_offset = 26;

constexpr std::uint8_t flag_continued = 0x01;
constexpr std::uint8_t flag_bos = 0x02;
constexpr std::uint8_t flag_eos = 0x04;
// A segment of 255 bytes means its packet goes on in the next segment, and any shorter one ends
// it. A packet of exactly 510 bytes therefore needs the lacing values 255, 255, 0.
constexpr std::uint8_t last_segment_of_unfinished_packet = 255;

constexpr std::string_view capture_pattern = "OggS";

// Each entry is what one byte at the top of the register leaves after eight shifts, highest bit
// first. For index 1 the bit reaches the top after seven shifts, and the eighth drops it and folds
// the polynomial in, so table[1] is 0x04c11db7.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t index = 0; index < table.size(); ++index) {
        std::uint32_t remainder = index << 24;
        for (int bit = 0; bit < 8; ++bit) {
            remainder = (remainder & 0x80000000u) != 0 ? (remainder << 1) ^ 0x04c11db7u : remainder << 1;
        }
        table[index] = remainder;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> crc_table = make_crc_table();

// Nothing is inverted before or after, so calls chain: feeding a page in pieces, each starting
// from the last result, gives the same value as feeding it whole.
std::uint32_t crc_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept {
    for (const std::uint8_t byte : bytes) {
        crc = (crc << 8) ^ crc_table[((crc >> 24) ^ byte) & 0xffu];
    }
    return crc;
}

// The caller makes sure that four bytes exist at `offset`. Each byte is widened before its shift,
// since a promoted int shifted by 24 could run into the sign bit.
std::uint32_t read_u32le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// The checksum as the page's writer computed it: over the page with the checksum field read as zero.
std::uint32_t page_checksum(std::span<const std::uint8_t> page) noexcept {
    constexpr std::array<std::uint8_t, 4> zero_field{};
    // Three chained pieces, bytes 0 to 21, four zeros, then byte 26 onwards, spare a copy of the
    // page. The page must hold the whole fixed header, which read_page has checked before calling.
    std::uint32_t crc = crc_update(0, page.first(checksum_offset));
    crc = crc_update(crc, zero_field);
    return crc_update(crc, page.subspan(checksum_offset + zero_field.size()));
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text) {
    // The length comes first, so input shorter than `text` gives false instead of being read past
    // its end.
    return bytes.size() >= text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin(),
                      [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; });
}

std::string counted(std::size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string hex_byte(std::uint8_t value) {
    constexpr std::string_view digits = "0123456789abcdef";
    return {'0', 'x', digits[value >> 4], digits[value & 0x0f]};
}

std::string page_fault(std::size_t number, std::string_view what) {
    return "page " + std::to_string(number) + ": " + std::string(what);
}

// `lacing` and `body` are views into the clip's bytes, not copies, so a Page can be copied freely
// but is good only while those bytes live.
struct Page {
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::span<const std::uint8_t> lacing;  // the segment table
    std::span<const std::uint8_t> body;
    std::size_t size = 0;  // header, segment table and body
};

// The page at the front of `rest`, whole and with a matching checksum, or why it is not.
std::variant<Page, std::string> read_page(std::span<const std::uint8_t> rest, std::size_t number) {
    std::string truncated = "truncated page " + std::to_string(number);
    // A clip cut off within the next capture pattern is truncated, not misframed.
    if (rest.size() < capture_pattern.size() && starts_with(rest, capture_pattern.substr(0, rest.size()))) {
        return truncated;
    }
    if (!starts_with(rest, capture_pattern)) {
        return page_fault(number, "missing capture pattern");
    }
    // The bytes at offsets 4 to 26 are read only after this.
    if (rest.size() < page_header_size) {
        return truncated;
    }
    // Checked before trusting the layout below, which is version 0's.
    if (rest[version_offset] != 0) {
        return page_fault(number, "stream structure version " + std::to_string(rest[version_offset]) + ", expected 0");
    }
    // The size is built up in steps, each part checked to be there before it is read. With lacing
    // values 255 and 10 the body is 265 bytes and the page 27 + 2 + 265 = 294. One byte for the
    // count and one per segment keep a page at 65307 bytes or less.
    const std::size_t segment_count = rest[segment_count_offset];
    if (rest.size() < page_header_size + segment_count) {
        return truncated;
    }
    Page page;
    page.lacing = rest.subspan(page_header_size, segment_count);
    const std::size_t body_size = std::accumulate(page.lacing.begin(), page.lacing.end(), std::size_t{0});
    page.size = page_header_size + segment_count + body_size;
    if (rest.size() < page.size) {
        return truncated;
    }
    // Needs the exact page size, as the checksum covers the page and nothing after it. Flags,
    // serial and sequence are handed out only once it matches.
    if (page_checksum(rest.first(page.size)) != read_u32le(rest, checksum_offset)) {
        return page_fault(number, "checksum mismatch");
    }
    page.body = rest.subspan(page_header_size + segment_count, body_size);
    page.flags = rest[flags_offset];
    page.serial = read_u32le(rest, serial_offset);
    page.sequence = read_u32le(rest, sequence_offset);
    return page;
}

// What the pages read so far say about the stream, to check the next page against.
struct StreamPosition {
    // Taken from page 1; later pages, and whatever follows the end of the stream, are compared
    // with it.
    std::uint32_t serial = 0;
    bool packet_open = false;  // the previous page ended inside a packet
};

std::optional<std::string> check_stream_membership(const Page& page, std::size_t number, StreamPosition& position) {
    if ((page.flags & ~(flag_continued | flag_bos | flag_eos)) != 0) {
        return page_fault(number, "unknown header type flags " + hex_byte(page.flags));
    }
    // Pages are numbered from 1 for the messages, while the stream counts its sequence from 0:
    // page 3 must carry sequence number 2.
    if (number == 1) {
        if ((page.flags & flag_bos) == 0) {
            return "first page lacks beginning-of-stream";
        }
        position.serial = page.serial;
    } else {
        if (page.serial != position.serial) {
            return page_fault(number, "second logical stream");
        }
        if ((page.flags & flag_bos) != 0) {
            return page_fault(number, "beginning-of-stream after the first page");
        }
    }
    if (page.sequence != number - 1) {
        return page_fault(
            number, "sequence number " + std::to_string(page.sequence) + ", expected " + std::to_string(number - 1));
    }
    return std::nullopt;
}

// Compares the page's flag with how the previous page ended, then records how this one ends, so it
// must run once per page, in order. `packet_open` starts false, which also refuses a first page
// that claims to continue something.
std::optional<std::string> check_packet_continuity(const Page& page, std::size_t number, StreamPosition& position) {
    const bool continued = (page.flags & flag_continued) != 0;
    if (continued && !position.packet_open) {
        return page_fault(number, "continuation flag set, but no packet to continue");
    }
    if (!continued && position.packet_open) {
        return page_fault(number, "continuation flag missing, but a packet is unfinished");
    }
    // A page without segments carries nothing, so it leaves an unfinished packet unfinished.
    if (!page.lacing.empty()) {
        position.packet_open = page.lacing.back() == last_segment_of_unfinished_packet;
    }
    return std::nullopt;
}

// Called for the page with end-of-stream set; `after` is everything that follows it.
std::optional<std::string> check_stream_end(std::size_t number, std::span<const std::uint8_t> after,
                                            const StreamPosition& position) {
    if (!after.empty()) {
        // A page follows: either another stream chained on, or ours marked as ended too early.
        if (starts_with(after, capture_pattern)) {
            // The next page's serial can be read only if 18 bytes are left; with fewer, the fault
            // falls to this page's early end-of-stream. If page 5 ends the stream, another serial
            // after it is reported against page 6, the same serial against page 5.
            if (after.size() >= serial_offset + 4 && read_u32le(after, serial_offset) != position.serial) {
                return page_fault(number + 1, "second logical stream");
            }
            return page_fault(number, "end-of-stream before the last page");
        }
        return counted(after.size(), "byte") + " after the last page";
    }
    if (position.packet_open) {
        return "last page ends inside a packet";
    }
    return std::nullopt;
}

std::optional<std::string> check_identification_header(std::span<const std::uint8_t> packet) {
    constexpr std::size_t header_size = 30;
    constexpr std::uint8_t identification_packet_type = 1;
    constexpr unsigned smallest_blocksize_exponent = 6;  // 64
    constexpr unsigned largest_blocksize_exponent = 13;  // 8192

    if (packet.empty() || packet[0] != identification_packet_type || !starts_with(packet.subspan(1), "vorbis")) {
        return "first packet is not a Vorbis identification header";
    }
    const std::string what = "identification header: ";
    // The exact size is settled before the fixed offsets below are read, the last of them being
    // byte 29.
    if (packet.size() != header_size) {
        return what + counted(packet.size(), "byte") + ", expected " + std::to_string(header_size);
    }
    if (const std::uint32_t version = read_u32le(packet, 7); version != 0) {
        return what + "Vorbis version " + std::to_string(version) + ", expected 0";
    }
    if (const unsigned channels = packet[11]; channels != static_cast<unsigned>(audio_channel_count)) {
        return what + counted(channels, "channel") + ", expected " + std::to_string(audio_channel_count);
    }
    if (const std::uint32_t rate = read_u32le(packet, 12); rate != static_cast<std::uint32_t>(audio_sample_rate)) {
        return what + std::to_string(rate) + " Hz, expected " + std::to_string(audio_sample_rate);
    }
    // One byte holds both block sizes as powers of two, the short one in the low half. 0xb8 gives
    // exponents 8 and 11, so 256 and 2048. Four bits reach 15 at most, so the shifts in the
    // messages cannot overflow.
    const unsigned short_exponent = packet[28] & 0x0fu;
    const unsigned long_exponent = packet[28] >> 4;
    for (const unsigned exponent : {short_exponent, long_exponent}) {
        if (exponent < smallest_blocksize_exponent || exponent > largest_blocksize_exponent) {
            return what + "blocksize " + std::to_string(1u << exponent) + " outside 64..8192";
        }
    }
    // Equal sizes pass.
    if (short_exponent > long_exponent) {
        return what + "blocksize_0 " + std::to_string(1u << short_exponent) + " larger than blocksize_1 " +
               std::to_string(1u << long_exponent);
    }
    if ((packet[29] & 0x01u) == 0) {
        return what + "framing bit not set";
    }
    return std::nullopt;
}

// The identification header must be the first page's only packet, and end on it.
std::optional<std::string> check_identification_page(const Page& page) {
    // Each value below 255 ends one packet. Exactly one end, on the last segment, makes the whole
    // body a single packet, which is why the body can be passed on as it is. A page without
    // segments counts 0 and is refused before back() would touch an empty table.
    const auto packet_ends = std::count_if(page.lacing.begin(), page.lacing.end(), [](std::uint8_t lacing) {
        return lacing != last_segment_of_unfinished_packet;
    });
    if (packet_ends != 1 || page.lacing.back() == last_segment_of_unfinished_packet) {
        return "first page does not hold the identification header alone";
    }
    return check_identification_header(page.body);
}

// The stream's first packets, gathered from its pages up to the setup header.
struct HeaderPackets {
    static constexpr std::size_t wanted = 3;  // identification, comment, setup
    std::vector<std::vector<std::uint8_t>> done;
    // The packet still being gathered; it carries over from one page to the next.
    std::vector<std::uint8_t> open;

    // Expects the pages in stream order, after their continuity has been checked. Lacing values
    // 255, 255 at the end of one page and 40 at the start of the next become one packet of 550
    // bytes. Once three packets are complete it returns at once, so the audio that follows is not
    // copied.
    void take(const Page& page) {
        std::size_t at = 0;
        for (const std::uint8_t lacing : page.lacing) {
            if (done.size() == wanted) return;
            const auto segment = page.body.subspan(at, lacing);
            open.insert(open.end(), segment.begin(), segment.end());
            at += lacing;
            // The exchange moves the finished packet out and leaves `open` empty for the next one.
            if (lacing != last_segment_of_unfinished_packet) done.push_back(std::exchange(open, {}));
        }
    }
};

// The second packet: the comment header, whose lengths stb_vorbis trusts when it reads them. Every
// length must fit in the packet.
std::optional<std::string> check_comment_header(std::span<const std::uint8_t> packet) {
    constexpr std::uint8_t comment_packet_type = 3;
    if (packet.empty() || packet[0] != comment_packet_type || !starts_with(packet.subspan(1), "vorbis")) {
        return "second packet is not a Vorbis comment header";
    }
    const std::string what = "comment header: ";
    // Past the type byte and the six letters of "vorbis", which the test above has found present.
    // From here on `at` stays within the packet, because each step forward is first compared with
    // what is left; the unsigned subtractions below rely on that.
    std::size_t at = 7;
    const auto take_length = [&]() -> std::optional<std::size_t> {
        if (packet.size() - at < 4) return std::nullopt;
        const std::size_t length = read_u32le(packet, at);
        at += 4;
        return length;
    };
    const auto vendor = take_length();
    // Compared with the bytes left rather than added to `at`, since a length near the top of 32
    // bits could wrap the sum where std::size_t is that narrow.
    if (!vendor || *vendor > packet.size() - at) return what + "vendor string overruns the packet";
    at += *vendor;
    const auto count = take_length();
    // Every comment takes at least its four length bytes, so this bounds the loop before it
    // starts: with 100 bytes left, a count above 25 is refused.
    if (!count || *count > (packet.size() - at) / 4) return what + "comment count overruns the packet";
    for (std::size_t i = 0; i < *count; ++i) {
        const auto length = take_length();
        if (!length || *length > packet.size() - at)
            return what + "comment " + std::to_string(i + 1) + " overruns the packet";
        at += *length;
    }
    // The framing bit sits in the byte after the last comment, so a packet that stops right there
    // lacks it too.
    if (at == packet.size() || (packet[at] & 0x01u) == 0) return what + "framing bit not set";
    return std::nullopt;
}

}  // namespace

std::uint32_t ogg_crc32(std::span<const std::uint8_t> bytes) noexcept { return crc_update(0, bytes); }

// Returns the first fault found, or nothing for a clip that passes. All pages are walked to the
// end of the stream before a header is looked at, so a framing fault on a late page is reported
// ahead of a wrong sample rate on the first.
std::optional<std::string> check_ogg_vorbis_clip(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return "empty clip";
    }
    StreamPosition position;
    Page first_page;
    HeaderPackets headers;
    std::size_t offset = 0;
    for (std::size_t number = 1;; ++number) {
        auto read = read_page(bytes.subspan(offset), number);
        if (auto* fault = std::get_if<std::string>(&read)) {
            return std::move(*fault);
        }
        const Page& page = std::get<Page>(read);
        // Membership goes first: on page 1 it records the serial that later pages and the end
        // check are held to.
        if (auto fault = check_stream_membership(page, number, position)) {
            return fault;
        }
        if (auto fault = check_packet_continuity(page, number, position)) {
            return fault;
        }
        // Kept for the header check after the loop. The copy outlives `read` because its views
        // point into `bytes`.
        if (number == 1) first_page = page;
        headers.take(page);
        // read_page has made sure the page fits, so the offset stays within the clip, and a page
        // is at least 27 bytes, so the walk moves on each time.
        offset += page.size;
        const auto after = bytes.subspan(offset);
        if ((page.flags & flag_eos) != 0) {
            if (auto fault = check_stream_end(number, after, position)) {
                return fault;
            }
            break;
        }
        // Caught here, as read_page would call the empty rest a truncated page.
        if (after.empty()) {
            return "last page lacks end-of-stream";
        }
    }
    if (auto fault = check_identification_page(first_page)) {
        return fault;
    }
    // Guards done[1] below; the first packet has just been checked through its page.
    if (headers.done.size() < 2) {
        return "no comment header";
    }
    if (auto fault = check_comment_header(headers.done[1])) {
        return fault;
    }
    // A stream without a whole setup header is the decoder's to refuse.
    if (headers.done.size() < HeaderPackets::wanted) {
        return std::nullopt;
    }
    // Reached only with all three header packets whole; its answer is the answer for the clip.
    return check_setup_header_memory(headers.done[2], clip_setup_memory_limit);
}

}  // namespace tessarix

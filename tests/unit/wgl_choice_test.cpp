// The Windows build's WGL decisions, checked on any machine: the closest qualifying pixel format, whole-name
// extension lookup, and the message for each way the driver refuses a context.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/win32/wgl_choice.hpp"

namespace tessarix {
namespace {

// An accelerated, double-buffered RGBA window format with the given buffers.
PixelFormatTraits format(int colour, int alpha, int depth, int stencil, int samples) {
    // Every yes-or-no trait starts true, so a format from here qualifies as it stands, and a case
    // that wants a disqualified one clears the trait itself through changed().
    PixelFormatTraits traits;
    traits.supports_opengl = true;
    traits.draws_to_window = true;
    traits.rgba = true;
    traits.double_buffered = true;
    traits.accelerated = true;
    traits.fully_accelerated = true;
    // The colour argument is bits per channel, not per pixel: 8 gives 8 each for red, green and
    // blue.
    traits.red_bits = traits.green_bits = traits.blue_bits = colour;
    traits.alpha_bits = alpha;
    traits.depth_bits = depth;
    traits.stencil_bits = stencil;
    traits.samples = samples;
    return traits;
}

PixelFormatTraits exact(int samples) { return format(8, 8, 24, 8, samples); }

// Takes the traits by value and hands back the altered copy, so one case can derive several
// variants from the same base and each differs from it only in what the change clears.
template <typename Change>
PixelFormatTraits changed(PixelFormatTraits traits, Change change) {
    change(traits);
    return traits;
}

// One row of the table below. The chosen value is a zero-based index into formats, and nullopt
// means that no format may be picked, which keeps that outcome distinct from index 0.
struct ChoiceCase {
    const char* name;
    std::vector<PixelFormatTraits> formats;
    int sample_count;
    std::optional<std::size_t> chosen;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChoiceCase; without it a failure would dump the raw bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class PixelFormatChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PixelFormatChoice, PicksTheClosestQualifyingFormat) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(choose_pixel_format(c.formats, pixel_format_wish(c.sample_count)), c.chosen);
}

// Clears both acceleration flags, while generic below leaves accelerated set. That difference is
// what lets a generic format win when no fully accelerated one is offered, but a software one
// never.
const auto software = [](PixelFormatTraits& f) { f.accelerated = f.fully_accelerated = false; };
const auto generic = [](PixelFormatTraits& f) { f.fully_accelerated = false; };

// Order within a row matters, since the expected value is a position. With 4 samples wished for,
// counts of 0, 16 and 2 lie 4, 12 and 2 away, so index 2 wins. Colour depths of 16, 10 and 5 lie
// 8, 2 and 3 away from the 8 bits of exact(), so index 1 wins. In WishedForBuffersFirst the first
// format has exactly 8 colour bits but no alpha, and loses to one that has every buffer.
const ChoiceCase choice_cases[] = {
    {"ExactMultisampledFormat", {format(5, 0, 16, 0, 0), exact(0), exact(2), exact(4), exact(8)}, 4, 3},
    {"NoSamplesWhenOneIsAskedFor", {exact(4), exact(0)}, 1, 1},
    {"NoSamplesWhenZeroIsAskedFor", {exact(2), exact(0)}, 0, 1},
    // Fewer or more samples than asked beat none; nearer counts beat farther ones.
    {"NearestSampleCountWhenTheWishIsMissing", {exact(0), exact(16), exact(2)}, 4, 2},
    {"WithoutMultisamplingAnywhereTheBestOtherwise", {format(5, 0, 16, 0, 0), exact(0)}, 4, 1},
    {"WishedForBuffersFirst", {format(8, 0, 24, 8, 4), format(10, 2, 24, 8, 4)}, 4, 1},
    {"NearestColourDepth", {format(16, 16, 24, 8, 4), format(10, 2, 24, 8, 4), format(5, 1, 24, 8, 4)}, 4, 1},
    {"NearestDepthAndStencil", {format(8, 8, 16, 8, 4), format(8, 8, 32, 8, 4), format(8, 8, 24, 8, 4)}, 4, 2},
    // A software renderer is never chosen, however well it matches; the only accelerated format is.
    {"NeverSoftware", {changed(exact(4), software), format(5, 0, 16, 0, 0)}, 4, 1},
    {"DriverFormatsBeforeGenericAcceleratedOnes", {changed(exact(4), generic), exact(4)}, 4, 1},
    {"GenericAcceleratedWhenAlone", {changed(exact(4), software), changed(exact(4), generic)}, 4, 1},
    {"EarliestOfEquals", {exact(4), exact(4)}, 4, 0},
    {"NothingFromNothing", {}, 4, std::nullopt},
    {"NothingWhenNoneQualifies",
     {changed(exact(4), software), changed(exact(4), [](PixelFormatTraits& f) { f.double_buffered = false; }),
      changed(exact(4), [](PixelFormatTraits& f) { f.rgba = false; }),
      changed(exact(4), [](PixelFormatTraits& f) { f.draws_to_window = false; }),
      changed(exact(4), [](PixelFormatTraits& f) { f.supports_opengl = false; })},
     4,
     std::nullopt},
};

// The row's name becomes the test's name suffix, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Wgl, PixelFormatChoice, ::testing::ValuesIn(choice_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain substring search would fail here: WGL_EXT_swap_control begins WGL_EXT_swap_control_tear
// and ends XWGL_EXT_swap_control, yet neither list offers it.
TEST(WglExtensions, MatchWholeNamesOnly) {
    const struct {
        const char* list;
        const char* name;
        bool offered;
    } cases[] = {
        {"WGL_ARB_pixel_format WGL_EXT_swap_control", "WGL_EXT_swap_control", true},
        {"WGL_EXT_swap_control WGL_ARB_pixel_format ", "WGL_EXT_swap_control", true},
        {"WGL_EXT_swap_control", "WGL_EXT_swap_control", true},
        {"WGL_EXT_swap_control_tear WGL_ARB_pixel_format", "WGL_EXT_swap_control", false},
        {"WGL_ARB_create_context_profile", "WGL_ARB_create_context", false},
        {"XWGL_EXT_swap_control", "WGL_EXT_swap_control", false},
        {"", "WGL_EXT_swap_control", false},
        {"WGL_ARB_pixel_format  WGL_ARB_multisample", "", false},
    };
    for (const auto& c : cases) {
        // All rows share one test, so the streamed name and list tell which row failed; EXPECT
        // lets the remaining rows still run.
        EXPECT_EQ(has_extension(c.list, c.name), c.offered) << c.name << " in '" << c.list << "'";
    }
}

// 0xC0072095 keeps 0x2095 in its low half and gets the same message as the bare code, whereas
// 0x20950000 has a low half of 0 and gets the general one, as does the unlisted 0x2097.
TEST(WglContextRefusal, NamesTheCauseFromTheLow16Bits) {
    const struct {
        unsigned long last_error;
        const char* message;
    } cases[] = {
        {0x2095, "WGL: Driver does not support OpenGL version 3.3"},
        {0xC0072095, "WGL: Driver does not support OpenGL version 3.3"},
        {0x2096, "WGL: Driver does not support the requested OpenGL profile"},
        {0xC0072096, "WGL: Driver does not support the requested OpenGL profile"},
        {0x2054, "WGL: The share context is not compatible with the requested context"},
        {0xC0072054, "WGL: The share context is not compatible with the requested context"},
        {0, "WGL: Failed to create OpenGL context"},
        {0x2097, "WGL: Failed to create OpenGL context"},
        {0x20950000, "WGL: Failed to create OpenGL context"},
    };
    // Printed in hexadecimal so that a failing code can be matched against the table.
    for (const auto& c : cases) EXPECT_EQ(context_refusal_message(c.last_error), c.message) << std::hex << c.last_error;
}

}  // namespace
}  // namespace tessarix

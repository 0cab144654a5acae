// The period the WASAPI output asks the audio engine for, from the periods the engine reports: the shortest
// legal one that holds a whole mixer block, or none, and then the classic stream.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "shell/win32/wasapi_render_stream.hpp"

namespace tessarix::test {
namespace {

constexpr UINT32 block = 240;  // the mixer's block at 48 kHz

struct PeriodChoice {
    const char* name;
    UINT32 fundamental;
    UINT32 min;
    UINT32 max;
    UINT32 block_frames;
    std::optional<UINT32> period;
};

std::ostream& operator<<(std::ostream& out, const PeriodChoice& row) { return out << row.name; }

const PeriodChoice choices[] = {
    {"FirstMultipleFromTheBlock", 16, 144, 480, block, 240},
    {"SmallBuffersRoundedUpPastTheBlock", 128, 128, 480, block, 256},
    {"MinimumThatIsTheBlock", 48, 240, 480, block, 240},
    {"MinimumLongerThanTheBlock", 16, 480, 480, block, 480},
    {"MinimumOffTheFundamentalsMultiples", 100, 150, 1000, block, 300},
    {"OnlyTheMaximumHoldsABlock", 16, 144, 240, block, 240},
    {"WithoutABlockTheMinimum", 16, 144, 480, 0, 144},
    {"MaximumShorterThanTheBlock", 16, 64, 192, block, std::nullopt},
    {"NextMultiplePastTheMaximum", 160, 160, 300, block, std::nullopt},
    {"NoFundamentalPeriod", 0, 144, 480, block, std::nullopt},
    {"NoMinimumPeriod", 16, 0, 480, block, std::nullopt},
    {"MinimumAboveTheMaximum", 16, 480, 144, block, std::nullopt},
    // Rounding up past 2^32 must not wrap around to a short period.
    {"RoundingUpPastTheTopOfUint32", 0x8000'0000u, 0x8000'0001u, 0xffff'ffffu, block, std::nullopt},
    // The stream's timing counts frames in an int.
    {"LongerThanAnIntCounts", 0x8000'0000u, 0x8000'0000u, 0xffff'ffffu, block, std::nullopt},
};

class WasapiPeriodChoiceTest : public ::testing::TestWithParam<PeriodChoice> {};

TEST_P(WasapiPeriodChoiceTest, ShortestLegalPeriodHoldingAMixerBlock) {
    const PeriodChoice& row = GetParam();
    EXPECT_EQ(low_latency_period(row.fundamental, row.min, row.max, row.block_frames), row.period);
}

INSTANTIATE_TEST_SUITE_P(EnginePeriods, WasapiPeriodChoiceTest, ::testing::ValuesIn(choices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarix::test

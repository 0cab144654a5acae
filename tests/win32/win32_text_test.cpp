// The game's UTF-8 as Windows' wide functions take it: the window title (which must be UTF-8) and the fatal
// report's message box (which shows whatever it is given).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/win32/win32_text.hpp"

namespace tessarix {
namespace {

struct TextCase {
    const char* name;
    std::string_view utf8;
    std::wstring_view utf16;
    bool valid;
};

const TextCase text_cases[] = {
    {"Empty", "", L"", true},
    {"Ascii", "Tessarix", L"Tessarix", true},
    {"TwoAndThreeByteSequences", "Caf\xC3\xA9 \xE2\x80\x94 1\xE2\x82\xAC", L"Caf\u00E9 \u2014 1\u20AC", true},
    {"ASurrogatePair", "\xF0\x9F\x8E\xB5!", L"\xD83C\xDFB5!", true},
    {"AnEmbeddedNul", std::string_view("a\0b", 3), std::wstring_view(L"a\0b", 3), true},
    {"ALoneContinuationByte", "ab\x80z", L"ab\uFFFDz", false},
    {"ATruncatedSequenceAtTheEnd", "caf\xC3", L"caf\uFFFD", false},
    {"ALatin1Byte", "d\xE9j\xE0", L"d\uFFFDj\uFFFD", false},
};

class Utf8ToUtf16Test : public ::testing::TestWithParam<TextCase> {};

TEST_P(Utf8ToUtf16Test, ConvertsAndSaysWhetherTheTextWasUtf8) {
    const TextCase& test = GetParam();
    bool valid = !test.valid;
    EXPECT_EQ(utf8_to_utf16(test.utf8, &valid), test.utf16);
    EXPECT_EQ(valid, test.valid);
    EXPECT_EQ(utf8_to_utf16(test.utf8), test.utf16) << "without asking whether it was valid";
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8ToUtf16Test, ::testing::ValuesIn(text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessarix

// A GoogleTest matcher for a text that a regular expression must match whole, such as a death test's stderr
// holding exactly one fatal report. Uses std::regex: GoogleTest's own expressions on Windows have no classes.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <utility>

namespace tessarix::testing {

class WholeTextMatcher : public ::testing::MatcherInterface<const std::string&> {
public:
    explicit WholeTextMatcher(std::string pattern) : source_(std::move(pattern)), pattern_(source_) {}
    bool MatchAndExplain(const std::string& text, ::testing::MatchResultListener*) const override {
        return std::regex_match(text, pattern_);
    }
    void DescribeTo(std::ostream* out) const override { *out << "is, whole, a match for " << source_; }

private:
    std::string source_;
    std::regex pattern_;
};

[[nodiscard]] inline ::testing::Matcher<const std::string&> matches_whole(std::string pattern) {
    return ::testing::MakeMatcher(new WholeTextMatcher(std::move(pattern)));
}

}  // namespace tessarix::testing

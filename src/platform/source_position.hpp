// A place in the program's sources (file, line, column), caught where a function is called: what the fatal
// report names. std::source_location where the standard library has it; the browser build's (Emscripten 3.1.6's
// libc++) lacks it, and there clang's builtins, which also take the caller's position, stand in.
#pragma once

#include <version>

#ifdef __cpp_lib_source_location
#include <source_location>
#else
#include <cstdint>
#endif

namespace tessarix {

#ifdef __cpp_lib_source_location

using SourcePosition = std::source_location;

#else

// The part of std::source_location the game uses, with the same names, so that code reads the same on both.
class SourcePosition {
public:
    // As default arguments the builtins are evaluated where the caller calls, not here.
    [[nodiscard]] static constexpr SourcePosition current(const char* file = __builtin_FILE(),
                                                          std::uint_least32_t line = __builtin_LINE(),
                                                          std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        SourcePosition position;
        position.file_ = file;
        position.line_ = line;
        position.column_ = column;
        return position;
    }

    constexpr SourcePosition() noexcept = default;

    [[nodiscard]] constexpr const char* file_name() const noexcept { return file_; }
    [[nodiscard]] constexpr std::uint_least32_t line() const noexcept { return line_; }
    [[nodiscard]] constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    const char* file_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};

#endif

}  // namespace tessarix

// A private scratch directory that is removed with everything in it when the owner goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace tessarix::e2e {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tessarix-e2e");
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tessarix::e2e

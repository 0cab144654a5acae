// GoogleTest fixtures: one Xvfb shared by a test suite, and a game started and shown ready
// for each test. A failing test leaves a screenshot and the game's stderr behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "harness/game_session.hpp"
#include "harness/xvfb_server.hpp"

namespace tessarix::e2e {

// Where failure screenshots go: e2e-artifacts/ under the working directory.
[[nodiscard]] std::filesystem::path artifact_dir();

class XvfbFixture : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;
    [[nodiscard]] static std::string display_name();

private:
    static std::unique_ptr<XvfbServer> server_;
    static std::string server_problem_;
};

class GameFixture : public XvfbFixture {
protected:
    // How to start the game, e.g. native_game_options(TESSARIX_EXE).
    [[nodiscard]] virtual GameOptions game_options() const = 0;

    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] GameSession& game() { return *game_; }
    // Tests that end the game on purpose say so; otherwise the game ending is a failure.
    void expect_game_to_end() { game_may_end_ = true; }

    // A frame whose board and background read clearly, i.e. not caught mid-change; an empty frame (and a
    // failure) when the board never settles.
    [[nodiscard]] Frame settled_frame();

private:
    std::unique_ptr<GameSession> game_;
    bool game_may_end_ = false;
};

}  // namespace tessarix::e2e

// GoogleTest fixtures over XvfbServer and GameSession.
#include "harness/game_fixture.hpp"

#include <algorithm>
#include <exception>
#include <iostream>

namespace tessarix::e2e {

// Keeps one X server alive for a whole suite and gives each test its own game on it. A server
// start that throws is kept as text and becomes a test failure in SetUp, before a game is created.
// TearDown first checks that the game is still alive, then saves evidence if the test failed, and
// destroys the game last, because the screenshot and the description both need it.
std::unique_ptr<XvfbServer> XvfbFixture::server_;
std::string XvfbFixture::server_problem_;

std::filesystem::path artifact_dir() { return std::filesystem::current_path() / "e2e-artifacts"; }

void XvfbFixture::SetUpTestSuite() {
    if (server_) return;
    try {
        server_ = std::make_unique<XvfbServer>();
    } catch (const std::exception& error) {
        server_problem_ = error.what();
    }
}

void XvfbFixture::TearDownTestSuite() { server_.reset(); }

void XvfbFixture::SetUp() {
    // SetUpTestSuite cannot report a failure to the test; a missing server shows up here.
    ASSERT_TRUE(server_ != nullptr) << "no Xvfb for this suite: " << server_problem_;
    ASSERT_TRUE(server_->running()) << "Xvfb ended; its log:\n" << server_->log_text();
}

std::string XvfbFixture::display_name() { return server_->display_name(); }

void GameFixture::SetUp() {
    XvfbFixture::SetUp();
    // A failed ASSERT returns only from the function it stands in, so the base SetUp's failure
    // must be checked here; going on could read the display name through a null server.
    if (HasFatalFailure()) return;
    game_ = std::make_unique<GameSession>(display_name(), game_options());
    ASSERT_TRUE(game_->wait_until_ready()) << game_->problem();
}

void GameFixture::TearDown() {
    if (!game_) return;
    // Checked before HasFailure(), so that an unexpected end also gets its evidence printed.
    if (!game_may_end_ && !game_->process().running())
        ADD_FAILURE() << "the game ended during the test: " << game_->describe();
    if (HasFailure()) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Parameterised tests have slashes in their names: "Sizes/Game.Starts/0" becomes
        // "Sizes_Game.Starts_0", one file name instead of nested directories.
        for (char& ch : name)
            if (ch == '/') ch = '_';
        if (auto frame = game_->grab_frame()) {
            // A directory that cannot be made shows up as save_ppm throwing, which is only
            // printed, so the game is still destroyed below.
            std::error_code ignored;
            std::filesystem::create_directories(artifact_dir(), ignored);
            const auto path = artifact_dir() / (name + ".ppm");
            try {
                frame->image.save_ppm(path);
            } catch (const std::exception& error) {
                std::cout << error.what() << '\n';
            }
            std::cout << "screenshot at failure: " << path.string() << "\nboard:\n" << to_text(frame->board);
        }
        std::cout << "game: " << game_->describe() << '\n';
    }
    game_.reset();
}

Frame GameFixture::settled_frame() {
    auto frame = game().wait_for_frame([](const Frame& f) {
        return std::none_of(f.board.begin(), f.board.end(), [](CellLook l) { return l == CellLook::Unclear; }) &&
               f.background != BackgroundLook::Unclear;
    });
    if (!frame) {
        ADD_FAILURE() << "the board never settled: " << game().describe();
        return {};
    }
    return std::move(*frame);
}

}  // namespace tessarix::e2e

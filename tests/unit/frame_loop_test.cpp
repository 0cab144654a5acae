// The frame loop on a fake backend: the order of its steps, the first iteration's set-up, the frame
// duration from the backend's clock, how a quit ends it, the surface size the game is told, and the frames a
// backend runs while its window system holds the events up, never one inside another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/frame_loop.hpp"
#include "app/shell_backend.hpp"
#include "platform/frame_input.hpp"
#include "platform/null_audio_device.hpp"

namespace tessarix {
namespace {

// A window that exists only as a log of the calls made on it, with a clock that moves only when the
// fake says so: presenting waits for a vertical blank, and each frame takes its own time.
class FakeBackend final : public ShellBackend {
public:
    std::vector<std::string> log;
    double clock = 100.0;
    double vertical_blank_wait = 0.016;
    std::vector<DrawableSize> sizes{{640, 660, false}};  // one per drawable_size() call; the last one stays
    int close_at_pump = 1;                               // the pump, counted from 1, that finds a close request
    NullAudioDevice audio;
    HeldFrames* held = nullptr;  // the loop's, while it pumps
    // Inside a pump, before it returns: a window system's modal loop, for example.
    std::function<void(FakeBackend&)> during_pump;

    GlProcLoader open_window(const WindowConfig&) override { return nullptr; }
    bool pump_events(FrameInput&, HeldFrames& loop) override {
        log.push_back("pump");
        const bool close = ++pumps_ == close_at_pump;
        held = &loop;
        if (during_pump) during_pump(*this);
        held = nullptr;
        return close;
    }
    AudioDevice& audio_output() override { return audio; }
    void yield() override { log.push_back("yield"); }
    double now_seconds() override { return clock; }
    void hide_pointer() override { log.push_back("hide_pointer"); }
    void present() override {
        log.push_back("present");
        clock += vertical_blank_wait;
    }
    DrawableSize drawable_size() override {
        log.push_back("size");
        const std::size_t index = std::min(size_reads_++, sizes.size() - 1);
        return sizes[index];
    }
    void close_window() override {}

private:
    int pumps_ = 0;
    std::size_t size_reads_ = 0;
};

// The game's side: logs its steps into the backend's log, keeps the input each frame saw, and takes the
// frame's time on the backend's clock.
class FakeHandler final : public FrameHandler {
public:
    explicit FakeHandler(FakeBackend& backend) : backend_(backend) {}

    std::vector<double> work_seconds{0.002};  // one per frame; the last one stays
    std::vector<FrameOutcome> outcomes{{}};   // one per frame; the last one stays
    std::vector<FrameInput> inputs_seen;
    AudioDevice* started_on = nullptr;
    std::function<void()> during_frame;

    void start(AudioDevice& audio_output) override {
        backend_.log.push_back("start");
        started_on = &audio_output;
    }
    FrameOutcome run_frame(FrameInput& input) override {
        backend_.log.push_back("frame");
        const std::size_t frame = inputs_seen.size();
        inputs_seen.push_back(input);
        backend_.clock += work_seconds[std::min(frame, work_seconds.size() - 1)];
        if (during_frame) during_frame();
        return outcomes[std::min(frame, outcomes.size() - 1)];
    }
    void context_lost() override { backend_.log.push_back("context_lost"); }
    void context_restored() override { backend_.log.push_back("context_restored"); }

private:
    FakeBackend& backend_;
};

TEST(FrameLoopTest, StepsRunInOrderWithTheSetUpInTheFirstIterationOnly) {
    FakeBackend backend;
    backend.close_at_pump = 3;
    FakeHandler handler(backend);
    // The task asks for the pointer to be hidden at its start; asking again changes nothing.
    handler.outcomes = {{.hide_system_pointer = true}, {.hide_system_pointer = true}, {}};
    FrameInput input;
    run_frame_loop(backend, input, handler);

    const std::vector<std::string> expected{
        "size",                                                                  // before the loop
        "pump", "start", "yield", "frame",   "hide_pointer", "present", "size",  // first iteration
        "pump", "yield", "frame", "present", "size",                             // second
        "pump", "yield", "frame", "present", "size",                             // third: closed
    };
    EXPECT_EQ(backend.log, expected);
    EXPECT_EQ(handler.started_on, &backend.audio);
}

TEST(FrameLoopTest, FrameDurationRunsBetweenTheEndsOfTheLastTwoFramesOnTheBackendsClock) {
    FakeBackend backend;
    backend.close_at_pump = 4;
    backend.vertical_blank_wait = 0.016;
    FakeHandler handler(backend);
    handler.work_seconds = {0.002, 0.003, 0.004};
    FrameInput input;
    run_frame_loop(backend, input, handler);

    ASSERT_EQ(handler.inputs_seen.size(), 4u);
    // The first frame has no previous one; the second sees the first frame's work since the loop began; from
    // then on a frame's time is the previous present's wait plus the previous frame's work.
    EXPECT_FLOAT_EQ(handler.inputs_seen[0].frame_duration, 0.0f);
    EXPECT_NEAR(handler.inputs_seen[1].frame_duration, 0.002, 1e-6);
    EXPECT_NEAR(handler.inputs_seen[2].frame_duration, 0.016 + 0.003, 1e-6);
    EXPECT_NEAR(handler.inputs_seen[3].frame_duration, 0.016 + 0.004, 1e-6);
    EXPECT_NEAR(input.frame_duration, 0.016 + 0.004, 1e-6);
}

// A browser runs one iteration per animation frame: the iterations called one by one take the loop's steps,
// and the one that finds the close says so.
TEST(FrameLoopTest, IterationsRunOneByOneTakeTheLoopsStepsAndTellWhenToStop) {
    FakeBackend looped;
    looped.close_at_pump = 3;
    FakeHandler looped_handler(looped);
    FrameInput looped_input;
    run_frame_loop(looped, looped_input, looped_handler);

    FakeBackend stepped;
    stepped.close_at_pump = 3;
    FakeHandler stepped_handler(stepped);
    FrameInput stepped_input;
    FrameLoop loop(stepped, stepped_input, stepped_handler);
    std::vector<bool> ends;
    for (int iteration = 0; iteration < 3; ++iteration) ends.push_back(loop.run_iteration());

    EXPECT_EQ(ends, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(stepped.log, looped.log);
    ASSERT_EQ(stepped_handler.inputs_seen.size(), 3u);
    EXPECT_NEAR(stepped_handler.inputs_seen[2].frame_duration, looped_handler.inputs_seen[2].frame_duration, 1e-9);
}

// A window being dragged or sized holds the events up inside the pump; the backend runs frames from there,
// each a whole frame at the surface's current size, and the iteration then ends with its own frame.
TEST(FrameLoopTest, FramesRunWhileThePumpHoldsTheEventsAreWholeFramesAtTheCurrentSize) {
    FakeBackend backend;
    backend.close_at_pump = 3;
    // Read before the loop, after the first frame, then at the first held frame: the window sized meanwhile.
    backend.sizes = {{640, 660, false}, {640, 660, false}, {500, 400, false}};
    FakeHandler handler(backend);
    FrameInput input;
    FrameLoop loop(backend, input, handler);
    std::vector<bool> held_frames_ran;
    backend.during_pump = [&](FakeBackend& b) {
        for (int i = 0; i < 2; ++i) held_frames_ran.push_back(b.held->run_frame_while_events_held());
    };
    // The first iteration's pump comes before the set-up: no frame there.
    EXPECT_FALSE(loop.run_iteration());
    EXPECT_EQ(held_frames_ran, (std::vector<bool>{false, false}));
    backend.log.clear();
    held_frames_ran.clear();

    EXPECT_FALSE(loop.run_iteration());
    EXPECT_EQ(held_frames_ran, (std::vector<bool>{true, true}));
    const std::vector<std::string> expected{
        "pump",                                          // the modal loop begins
        "size",  "yield", "frame",   "present", "size",  // a frame while held
        "size",  "yield", "frame",   "present", "size",  // another
        "yield", "frame", "present", "size",             // the iteration's own
    };
    EXPECT_EQ(backend.log, expected);
    ASSERT_EQ(handler.inputs_seen.size(), 4u);
    // The first held frame draws at the size the window has just been given, and the clock runs on.
    EXPECT_EQ(handler.inputs_seen[1].window_width, 500.0f);
    EXPECT_EQ(handler.inputs_seen[1].window_height, 400.0f);
    EXPECT_NEAR(handler.inputs_seen[2].frame_duration, 0.016 + 0.002, 1e-6);
    EXPECT_NEAR(handler.inputs_seen[3].frame_duration, 0.016 + 0.002, 1e-6);

    EXPECT_TRUE(loop.run_iteration());
}

// No frame inside a frame, nor outside the pump: the calls do nothing and say so.
TEST(FrameLoopTest, NoFrameRunsInsideAFrameOrOutsideThePump) {
    FakeBackend backend;
    backend.close_at_pump = 0;
    FakeHandler handler(backend);
    FrameInput input;
    std::vector<bool> nested;
    {
        FrameLoop loop(backend, input, handler);
        EXPECT_FALSE(loop.run_frame_while_events_held()) << "a frame ran between iterations";
        handler.during_frame = [&] {
            nested.push_back(loop.run_frame_while_events_held());
            nested.push_back(loop.run_iteration());
        };
        EXPECT_FALSE(loop.run_iteration());
        // A frame run while held that tries to run another, or a whole iteration, from inside it.
        backend.during_pump = [&](FakeBackend& b) { nested.push_back(b.held->run_frame_while_events_held()); };
        EXPECT_FALSE(loop.run_iteration());
    }
    // Each frame's two tries fail; the held frame, whose own tries come first, ran.
    EXPECT_EQ(nested, (std::vector<bool>{false, false, false, false, true, false, false}));
    EXPECT_EQ(handler.inputs_seen.size(), 3u);
}

// A frame run while the events are held that ends the game is the iteration's last: no frame follows it.
TEST(FrameLoopTest, AGameEndedInAFrameWhileHeldEndsTheIteration) {
    FakeBackend backend;
    backend.close_at_pump = 0;
    FakeHandler handler(backend);
    handler.outcomes = {{}, {.task_returned = true}, {}};
    FrameInput input;
    FrameLoop loop(backend, input, handler);
    EXPECT_FALSE(loop.run_iteration());
    backend.during_pump = [&](FakeBackend& b) {
        EXPECT_TRUE(b.held->run_frame_while_events_held());
        EXPECT_FALSE(b.held->run_frame_while_events_held()) << "a frame ran after the game ended";
    };
    EXPECT_TRUE(loop.run_iteration());
    EXPECT_EQ(handler.inputs_seen.size(), 2u);
}

struct QuitCase {
    const char* name;
    int close_at_pump;       // 0: never
    int task_returns_at;     // frame counted from 1; 0: never
    std::size_t frames_run;  // each presented
};

class FrameLoopQuitTest : public testing::TestWithParam<QuitCase> {};

TEST_P(FrameLoopQuitTest, TheIterationThatQuitsRunsToItsEnd) {
    const QuitCase& c = GetParam();
    FakeBackend backend;
    backend.close_at_pump = c.close_at_pump;
    FakeHandler handler(backend);
    handler.outcomes.assign(5, FrameOutcome{});
    if (c.task_returns_at > 0) handler.outcomes[static_cast<std::size_t>(c.task_returns_at - 1)].task_returned = true;
    FrameInput input;
    run_frame_loop(backend, input, handler);

    EXPECT_EQ(handler.inputs_seen.size(), c.frames_run);
    EXPECT_EQ(std::count(backend.log.begin(), backend.log.end(), "present"), static_cast<long>(c.frames_run));
    EXPECT_EQ(std::count(backend.log.begin(), backend.log.end(), "start"), 1);
    EXPECT_EQ(backend.log.back(), "size");
}

INSTANTIATE_TEST_SUITE_P(Quits, FrameLoopQuitTest,
                         testing::Values(QuitCase{"CloseFoundByTheFirstPump", 1, 0, 1},
                                         QuitCase{"CloseFoundByTheThirdPump", 3, 0, 3},
                                         QuitCase{"TaskReturnsInTheSecondFrame", 0, 2, 2},
                                         QuitCase{"CloseAndTaskReturnInTheSameIteration", 2, 2, 2}),
                         [](const testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    DrawableSize reported;
    float width;
    float height;
};

class SurfaceSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(SurfaceSizeTest, IsNeverBelowOneByOne) {
    const SizeCase& c = GetParam();
    FrameInput input;
    report_surface_size(c.reported, input);
    EXPECT_EQ(input.window_width, c.width);
    EXPECT_EQ(input.window_height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SurfaceSizeTest,
                         testing::Values(SizeCase{"AsReported", {640, 660, false}, 640.0f, 660.0f},
                                         SizeCase{"WidthAndHeightKeepTheirPlaces", {660, 640, false}, 660.0f, 640.0f},
                                         SizeCase{"ZeroByZero", {0, 0, false}, 1.0f, 1.0f},
                                         SizeCase{"ZeroWidthOnly", {0, 480, false}, 1.0f, 480.0f},
                                         SizeCase{"NegativeHeight", {800, -3, false}, 800.0f, 1.0f},
                                         SizeCase{"Minimised", {640, 660, true}, 1.0f, 1.0f}),
                         [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(FrameLoopTest, EachFrameSeesTheSizeReadAfterThePreviousPresent) {
    FakeBackend backend;
    backend.close_at_pump = 3;
    backend.sizes = {{640, 660, false}, {800, 500, false}, {0, 0, false}};
    FakeHandler handler(backend);
    FrameInput input;
    run_frame_loop(backend, input, handler);

    ASSERT_EQ(handler.inputs_seen.size(), 3u);
    EXPECT_EQ(handler.inputs_seen[0].window_width, 640.0f);
    EXPECT_EQ(handler.inputs_seen[0].window_height, 660.0f);
    EXPECT_EQ(handler.inputs_seen[1].window_width, 800.0f);
    EXPECT_EQ(handler.inputs_seen[1].window_height, 500.0f);
    EXPECT_EQ(handler.inputs_seen[2].window_width, 1.0f);
    EXPECT_EQ(handler.inputs_seen[2].window_height, 1.0f);
}

TEST(FrameLoopTest, AMinimisedWindowReportsOneByOneWhileFramesAndTheClockGoOn) {
    FakeBackend backend;
    backend.close_at_pump = 5;
    backend.sizes = {{640, 660, false}, {640, 660, true}, {640, 660, true}, {640, 660, false}};
    FakeHandler handler(backend);
    FrameInput input;
    run_frame_loop(backend, input, handler);

    ASSERT_EQ(handler.inputs_seen.size(), 5u);
    for (std::size_t frame = 1; frame <= 2; ++frame) {
        EXPECT_EQ(handler.inputs_seen[frame].window_width, 1.0f) << "frame " << frame;
        EXPECT_EQ(handler.inputs_seen[frame].window_height, 1.0f) << "frame " << frame;
    }
    EXPECT_EQ(handler.inputs_seen[3].window_width, 640.0f);
    // The game's clock is the frame duration: minimised frames take as long as any other.
    for (std::size_t frame = 2; frame < 5; ++frame) {
        EXPECT_NEAR(handler.inputs_seen[frame].frame_duration, 0.016 + 0.002, 1e-6) << "frame " << frame;
    }
}

// The drawing context taken away and given back, as a browser does with a page in the background: the handler
// hears of each change once, in the iteration after the size that shows it, and the frames go on throughout.
struct ContextCase {
    const char* name;
    std::vector<DrawableSize> sizes;
    std::vector<std::string> told;  // what the handler hears, in order
};

class ContextLossTest : public testing::TestWithParam<ContextCase> {};

TEST_P(ContextLossTest, TheHandlerHearsOfEachChangeOnceAndTheFramesGoOn) {
    const ContextCase& c = GetParam();
    FakeBackend backend;
    backend.close_at_pump = 6;
    backend.sizes = c.sizes;
    FakeHandler handler(backend);
    FrameInput input;
    run_frame_loop(backend, input, handler);

    std::vector<std::string> told;
    std::copy_if(backend.log.begin(), backend.log.end(), std::back_inserter(told),
                 [](const std::string& step) { return step.starts_with("context_"); });
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(handler.inputs_seen.size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Contexts, ContextLossTest,
    testing::Values(ContextCase{"NeverLost", {{640, 660, false, false, 0}}, {}},
                    ContextCase{"LostThenBack",
                                {{640, 660, false, false, 0},
                                 {640, 660, false, true, 0},
                                 {640, 660, false, true, 0},
                                 {640, 660, false, false, 1}},
                                {"context_lost", "context_restored"}},
                    ContextCase{"LostAndBackBetweenTwoLooks",
                                {{640, 660, false, false, 0}, {640, 660, false, false, 0}, {640, 660, false, false, 1}},
                                {"context_restored"}},
                    ContextCase{"LostTwice",
                                {{640, 660, false, false, 0},
                                 {640, 660, false, true, 0},
                                 {640, 660, false, false, 1},
                                 {640, 660, false, true, 1},
                                 {640, 660, false, false, 2}},
                                {"context_lost", "context_restored", "context_lost", "context_restored"}},
                    ContextCase{"StillLostWhenTheLoopEnds",
                                {{640, 660, false, false, 0}, {640, 660, false, true, 0}},
                                {"context_lost"}}),
    [](const testing::TestParamInfo<ContextCase>& info) { return std::string(info.param.name); });

TEST(FrameLoopTest, AContextLostWhileTheEventsAreHeldIsToldBeforeTheHeldFrame) {
    FakeBackend backend;
    backend.close_at_pump = 2;
    backend.sizes = {{640, 660, false, false, 0}, {640, 660, false, false, 0}, {640, 660, false, true, 0}};
    backend.during_pump = [](FakeBackend& self) {
        if (self.held != nullptr) (void)self.held->run_frame_while_events_held();
    };
    FakeHandler handler(backend);
    FrameInput input;
    run_frame_loop(backend, input, handler);

    const auto lost = std::find(backend.log.begin(), backend.log.end(), "context_lost");
    ASSERT_NE(lost, backend.log.end());
    EXPECT_EQ(*std::next(lost), "yield") << "the held frame's steps follow";
}

}  // namespace
}  // namespace tessarix

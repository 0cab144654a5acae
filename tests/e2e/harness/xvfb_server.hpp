// A private X server (Xvfb with GLX) on a free display, for as long as this object lives.
#pragma once

#include <memory>
#include <string>

#include "harness/child_process.hpp"

namespace tessarix::e2e {

struct XvfbOptions {
    int width = 1280;
    int height = 1024;
    int depth = 24;
};

class XvfbServer {
public:
    // Returns once the server accepts connections; throws std::runtime_error if it does not
    // come up before the deadline.
    explicit XvfbServer(const XvfbOptions& options = {}, const Deadline& deadline = Deadline());
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    [[nodiscard]] int display_number() const { return display_number_; }
    [[nodiscard]] std::string display_name() const { return ":" + std::to_string(display_number_); }
    [[nodiscard]] bool running() { return process_->running(); }
    [[nodiscard]] std::string log_text() const { return process_->stderr_text(); }

private:
    std::unique_ptr<ChildProcess> process_;
    int display_number_ = -1;
};

}  // namespace tessarix::e2e

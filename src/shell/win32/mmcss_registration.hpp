// Puts the calling thread in a Multimedia Class Scheduler task for as long as this lives, so that the audio
// thread keeps its deadlines while the game's thread and others are busy. avrt.dll is looked up at run time:
// the game runs on, at normal priority, where it or the task is missing.
#pragma once

#include <windows.h>

namespace tessarix {

class MmcssRegistration {
public:
    // `task` names a task in the system's MMCSS profile ("Pro Audio", "Games").
    explicit MmcssRegistration(const wchar_t* task);
    ~MmcssRegistration();
    MmcssRegistration(const MmcssRegistration&) = delete;
    MmcssRegistration& operator=(const MmcssRegistration&) = delete;

    [[nodiscard]] bool registered() const { return task_ != nullptr; }

private:
    using RevertFn = BOOL(WINAPI*)(HANDLE);

    HMODULE avrt_ = nullptr;
    RevertFn revert_ = nullptr;
    HANDLE task_ = nullptr;
};

}  // namespace tessarix

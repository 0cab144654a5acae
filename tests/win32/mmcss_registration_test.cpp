// The audio thread's MMCSS registration, found in avrt.dll at run time (Wine ships one too).
#include "shell/win32/mmcss_registration.hpp"

#include <gtest/gtest.h>

namespace tessarix {
namespace {

TEST(MmcssRegistration, TheProAudioTaskIsFoundAtRunTime) {
    const MmcssRegistration registration(L"Pro Audio");
    EXPECT_TRUE(registration.registered());
}

}  // namespace
}  // namespace tessarix

// MMCSS through avrt.dll, loaded when the audio thread starts and let go when it ends.
#include "shell/win32/mmcss_registration.hpp"

namespace tessarix {
namespace {

using SetCharacteristicsFn = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);

template <typename Function>
Function avrt_export(HMODULE avrt, const char* name) {
    // Through a plain function pointer, which converts to any other without a cast-function-type warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(avrt, name)));
}

}  // namespace

MmcssRegistration::MmcssRegistration(const wchar_t* task) : avrt_(LoadLibraryW(L"avrt.dll")) {
    if (avrt_ == nullptr) return;
    const auto set_characteristics = avrt_export<SetCharacteristicsFn>(avrt_, "AvSetMmThreadCharacteristicsW");
    revert_ = avrt_export<RevertFn>(avrt_, "AvRevertMmThreadCharacteristics");
    if (set_characteristics == nullptr || revert_ == nullptr) return;
    DWORD task_index = 0;
    task_ = set_characteristics(task, &task_index);
}

MmcssRegistration::~MmcssRegistration() {
    if (task_ != nullptr) revert_(task_);
    if (avrt_ != nullptr) FreeLibrary(avrt_);
}

}  // namespace tessarix

// MMCSS through avrt.dll, loaded when the audio thread starts and let go when it ends.
#include "shell/win32/mmcss_registration.hpp"

#include "shell/win32/win32_dll.hpp"

namespace tessarix {
namespace {

using SetCharacteristicsFn = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);

}  // namespace

MmcssRegistration::MmcssRegistration(const wchar_t* task) : avrt_(LoadLibraryW(L"avrt.dll")) {
    if (avrt_ == nullptr) return;
    const auto set_characteristics = dll_function<SetCharacteristicsFn>(avrt_, "AvSetMmThreadCharacteristicsW");
    revert_ = dll_function<RevertFn>(avrt_, "AvRevertMmThreadCharacteristics");
    if (set_characteristics == nullptr || revert_ == nullptr) return;
    DWORD task_index = 0;
    task_ = set_characteristics(task, &task_index);
}

MmcssRegistration::~MmcssRegistration() {
    if (task_ != nullptr) revert_(task_);
    if (avrt_ != nullptr) FreeLibrary(avrt_);
}

}  // namespace tessarix

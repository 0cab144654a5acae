// Hears from the system when the default console render endpoint changes (a headset plugged in, a choice in
// the sound settings) and signals an event, so that the audio thread moves its output there. The
// notification arrives on a system thread, which must not reopen anything: the event carries it over.
#pragma once

#include <mmdeviceapi.h>
#include <windows.h>

namespace tessarix {

class DefaultDeviceNotifier;

class DefaultDeviceWatch {
public:
    // Registers with `endpoints`, which must outlive the watch. Without a registration (the system refused)
    // the watch stays quiet: the output then moves only when its stream fails.
    explicit DefaultDeviceWatch(IMMDeviceEnumerator& endpoints);
    // Unregisters, after which the system calls no more.
    ~DefaultDeviceWatch();
    DefaultDeviceWatch(const DefaultDeviceWatch&) = delete;
    DefaultDeviceWatch& operator=(const DefaultDeviceWatch&) = delete;

    // Auto-reset, set once per change of the default console render endpoint; null only when the system
    // could not make an event.
    [[nodiscard]] HANDLE changed() const;

private:
    IMMDeviceEnumerator& endpoints_;
    DefaultDeviceNotifier* notifier_;
    bool registered_ = false;
};

}  // namespace tessarix

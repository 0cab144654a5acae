// The IMMNotificationClient behind DefaultDeviceWatch, a COM object written out by hand.
#include "shell/win32/default_device_watch.hpp"

#include "shell/win32/win32_com.hpp"

namespace tessarix {

// Reference counted, because the system may hold it for as long as it likes; it owns its event, so that a
// late call after the watch is gone still finds a valid handle.
class DefaultDeviceNotifier final : public ComObject<IMMNotificationClient> {
public:
    [[nodiscard]] HANDLE changed() const { return changed_.get(); }

    // The game plays on the console role's output; a new communications or capture default is not ours.
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        if (flow == eRender && role == eConsole) SetEvent(changed_.get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    ~DefaultDeviceNotifier() override = default;

    AutoResetEvent changed_;
};

DefaultDeviceWatch::DefaultDeviceWatch(IMMDeviceEnumerator& endpoints)
    : endpoints_(endpoints), notifier_(new DefaultDeviceNotifier) {
    registered_ =
        notifier_->changed() != nullptr && SUCCEEDED(endpoints_.RegisterEndpointNotificationCallback(notifier_));
}

DefaultDeviceWatch::~DefaultDeviceWatch() {
    if (registered_) endpoints_.UnregisterEndpointNotificationCallback(notifier_);
    notifier_->Release();
}

HANDLE DefaultDeviceWatch::changed() const { return notifier_->changed(); }

}  // namespace tessarix

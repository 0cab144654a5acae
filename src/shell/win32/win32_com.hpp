// The COM plumbing the WASAPI output needs: an object's reference count, an owning interface pointer, a
// per-thread apartment, an event
// handle, and HRESULTs spelled out as the system words them for fatal reports.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <string>

namespace tessarix {

// The IUnknown part of an object of ours that implements one COM interface: reference counted from any
// thread, freed at its last Release. It starts with one reference, its maker's.
template <typename Interface>
class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(id, __uuidof(IUnknown)) || IsEqualIID(id, __uuidof(Interface))) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    [[nodiscard]] ULONG references() const { return references_; }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> references_{1};
};

// Holds one reference to a COM interface and releases it when reset or destroyed.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface* operator->() const { return pointer_; }
    [[nodiscard]] Interface* get() const { return pointer_; }
    // For an out parameter: drops what was held first, so nothing leaks when a pointer is filled again.
    Interface** put() {
        reset();
        return &pointer_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (pointer_ != nullptr) pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface* pointer_ = nullptr;
};

// The calling thread's own multithreaded apartment, for as long as this lives.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    [[nodiscard]] HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

// An unnamed auto-reset event; null when the system could not make one.
class AutoResetEvent {
public:
    AutoResetEvent() : handle_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~AutoResetEvent() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;
    [[nodiscard]] HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// "step: the system's words for the code", or the code in hex where the system has no words for it.
[[nodiscard]] std::string describe_failure(const char* step, HRESULT result);

}  // namespace tessarix

#pragma once

#include <objbase.h>

#include <utility>

namespace mendwell {

// Owns one reference to a COM interface: Release is called exactly once for each reference
// the owner holds. Adopting constructor: takes over a reference the caller already owns (what
// CoCreateInstance or QueryInterface handed out).
//
//     ComPtr<IExecutive> executive;
//     HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_Executive,
//                                   executive.put_void());
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    explicit ComPtr(T* adopted) noexcept : m_pointer(adopted) {}
    ComPtr(const ComPtr& other) noexcept : m_pointer(other.m_pointer) {
        if (m_pointer) m_pointer->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const noexcept { return m_pointer; }
    T* operator->() const noexcept { return m_pointer; }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }

    void reset(T* adopted = nullptr) noexcept {
        T* old = std::exchange(m_pointer, adopted);
        if (old) old->Release();
    }
    [[nodiscard]] T* detach() noexcept { return std::exchange(m_pointer, nullptr); }
    T** put() noexcept {
        reset();
        return &m_pointer;
    }
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

private:
    T* m_pointer = nullptr;
};

// Keeps COM usable on the calling thread for the guard's lifetime: joins the given apartment
// when the thread was in none, keeps an apartment the thread already has, and undoes only its
// own initialisation.
class ComInitialization {
public:
    explicit ComInitialization(DWORD model = COINIT_MULTITHREADED) noexcept
        : m_initialized(SUCCEEDED(::CoInitializeEx(nullptr, model))) {}
    ComInitialization(const ComInitialization&) = delete;
    ComInitialization& operator=(const ComInitialization&) = delete;
    ~ComInitialization() {
        if (m_initialized) ::CoUninitialize();
    }

private:
    bool m_initialized;
};

}  // namespace mendwell

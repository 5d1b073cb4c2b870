// The COM class library: the module object with its lock count, object wrappers that count
// references (alone, aggregated, or as a part of an owner object), a class factory, a
// reference-holding pointer and the registrar that applies a registration script to the
// registry.
//
// A class T used with the wrappers derives from its interfaces and defines
//     HRESULT InternalQueryInterface(REFIID iid, void** object);
// which stores the interface pointer for iid (IID_IUnknown included) without adding a
// reference, or returns E_NOINTERFACE. The wrappers supply IUnknown.
#pragma once

#include <new>
#include <utility>

#include "wce/com.h"
#include "wce/kernel.h"
#include "wce/module.h"

// Registration scripts. The grammar:
//     script  := { root '{' { key } '}' }
//     root    := HKCR | HKCU | HKLM | HKEY_CLASSES_ROOT | HKEY_CURRENT_USER | HKEY_LOCAL_MACHINE
//     key     := [ NoRemove | ForceRemove | Delete ] name [ '=' data ] [ '{' { key | value } '}' ]
//     value   := val name '=' data
//     data    := s 'text' | e 'text' | d number | b 'hex bytes'
// Names are bare words ({GUID} included) or quoted; in quoted text '' is a quote. %NAME% is
// replaced by the value given for NAME in names and texts (%% is a percent sign); an unknown
// name is an error.
// Registering creates every key and writes every value; ForceRemove first deletes the key with
// its subkeys; Delete only deletes the key. Unregistering deletes a ForceRemove key with its
// subkeys, and removes the values that the script names; a NoRemove key stays, and any other key
// is deleted once nothing else is left in it.
// The whole script is read before anything is written: a script that does not parse gives
// HRESULT_FROM_WIN32(ERROR_BAD_FORMAT) and changes nothing. A failing registry call ends the
// run with HRESULT_FROM_WIN32 of its error.
typedef struct WceRegistrarReplacement {
    const WCHAR* name; // without the percent signs
    const WCHAR* value;
} WceRegistrarReplacement;
WINBASEAPI HRESULT WceApplyRegistrationScript(LPCWSTR script,
                                              const WceRegistrarReplacement* replacements,
                                              DWORD count, BOOL registering);
// The script held by a module's resource (UTF-8, with or without a byte-order mark, or UTF-16
// with its mark). HRESULT_FROM_WIN32 of FindResourceW's error when the resource is missing.
WINBASEAPI HRESULT WceApplyRegistrationResource(HMODULE module, LPCWSTR name, LPCWSTR type,
                                                const WceRegistrarReplacement* replacements,
                                                DWORD count, BOOL registering);

#pragma GCC visibility push(hidden)

namespace atl {

// The module's one module object. Each module (shared object) that includes this header has
// its own: the pointer below is hidden, never shared with another module.
class Module {
public:
    Module() { current_ = this; }
    ~Module() {
        if (current_ == this) current_ = nullptr;
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The module object of this module; null while none exists.
    static Module* Current() { return current_; }

    LONG Lock() { return InterlockedIncrement(&lockCount_); }
    LONG Unlock() { return InterlockedDecrement(&lockCount_); }
    LONG GetLockCount() const { return InterlockedCompareExchange(&lockCount_, 0, 0); }
    // S_OK when no object and no server lock lives, otherwise S_FALSE.
    HRESULT DllCanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }

    // The instance handle of the module that holds this code.
    HINSTANCE GetModuleInstance() const { return WceModuleFromAddress(&current_); }

    // Applies the module's "REGISTRY" resource id with %MODULE% replaced by the module's
    // device path, and the extra replacements.
    HRESULT UpdateRegistryFromResource(UINT id, BOOL registering,
                                       const WceRegistrarReplacement* extra = nullptr,
                                       DWORD extraCount = 0) const {
        WCHAR path[MAX_PATH];
        const HINSTANCE instance = GetModuleInstance();
        if (!instance || !GetModuleFileNameW(instance, path, MAX_PATH)) return E_FAIL;
        constexpr DWORD kMaxExtra = 16;
        if (extraCount > kMaxExtra) return E_INVALIDARG;
        WceRegistrarReplacement all[kMaxExtra + 1] = {{u"MODULE", path}};
        for (DWORD i = 0; i < extraCount; ++i)
            all[i + 1] = extra[i];
        return WceApplyRegistrationResource(instance, MAKEINTRESOURCEW(id), u"REGISTRY", all,
                                            extraCount + 1, registering);
    }

private:
    mutable LONG lockCount_ = 0;
    static inline Module* current_ = nullptr;
};

namespace detail {
inline void LockModule() {
    if (Module* m = Module::Current()) m->Lock();
}
inline void UnlockModule() {
    if (Module* m = Module::Current()) m->Unlock();
}
template <class T> HRESULT QueryInner(T* object, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const HRESULT found = object->InternalQueryInterface(iid, out);
    if (FAILED(found)) {
        *out = nullptr;
        return found;
    }
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
}
} // namespace detail

// An object created alone: counts its own references and, while it lives, one lock of the
// module. Constructor arguments go to T.
template <class T> class ComObject final : public T {
public:
    template <class... Args> explicit ComObject(Args&&... args) : T(std::forward<Args>(args)...) {
        detail::LockModule();
    }
    ~ComObject() { detail::UnlockModule(); }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        return detail::QueryInner<T>(this, iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&refs_));
    }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // A new object with no reference yet (the caller's QueryInterface takes the first).
    template <class... Args> static HRESULT CreateInstance(ComObject** object, Args&&... args) {
        if (!object) return E_POINTER;
        *object = new (std::nothrow) ComObject(std::forward<Args>(args)...);
        return *object ? S_OK : E_OUTOFMEMORY;
    }

private:
    LONG refs_ = 0;
};

// A part of another object that has interfaces of its own (a member of the owner, such as
// the connection point of a container): QueryInterface answers from T's own table, while
// the references are counted on the owner, which the part keeps alive.
template <class T> class ComPart final : public T {
public:
    template <class... Args>
    explicit ComPart(IUnknown* owner, Args&&... args) : T(std::forward<Args>(args)...), owner_(owner) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        return detail::QueryInner<T>(this, iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }

private:
    IUnknown* owner_; // not held: it owns this part
};

// The inner part of an aggregated object: its interfaces delegate IUnknown to the outer object.
template <class T> class ComContainedObject final : public T {
public:
    explicit ComContainedObject(IUnknown* outer) : outer_(outer) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        return outer_->QueryInterface(iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

private:
    IUnknown* outer_; // not held: the outer object owns this one
};

// An object aggregated in an outer object. This IUnknown is the inner, non-delegating one that
// only the outer object holds; the interfaces it hands out delegate to the outer object.
template <class T> class ComAggObject final : public IUnknown {
public:
    explicit ComAggObject(IUnknown* outer) : contained_(outer) { detail::LockModule(); }
    ~ComAggObject() { detail::UnlockModule(); }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return detail::QueryInner<T>(&contained_, iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&refs_));
    }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    T* Object() { return &contained_; }

private:
    LONG refs_ = 0;
    ComContainedObject<T> contained_;
};

enum class Aggregation { Allowed, Refused };

// The class factory of T. It does not count as a lock of the module itself; the objects it
// creates and LockServer(TRUE) do.
template <class T, Aggregation policy = Aggregation::Allowed>
class ClassFactory final : public IClassFactory {
public:
    // A factory asked for the interface iid (DllGetClassObject's work).
    static HRESULT Create(REFIID iid, void** object) {
        if (!object) return E_POINTER;
        *object = nullptr;
        auto* factory = new (std::nothrow) ClassFactory;
        if (!factory) return E_OUTOFMEMORY;
        factory->AddRef();
        const HRESULT result = factory->QueryInterface(iid, object);
        factory->Release();
        return result;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&refs_));
    }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // Aggregation needs IID_IUnknown (the outer object keeps the inner IUnknown); a class
    // that refuses it, or another iid with an outer object, gives CLASS_E_NOAGGREGATION.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) {
            if (policy == Aggregation::Refused || iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
            return Hand(new (std::nothrow) ComAggObject<T>(outer), iid, object);
        }
        return Hand(new (std::nothrow) ComObject<T>, iid, object);
    }

    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            detail::LockModule();
        else
            detail::UnlockModule();
        return S_OK;
    }

private:
    template <class O> static HRESULT Hand(O* created, REFIID iid, void** object) {
        if (!created) return E_OUTOFMEMORY;
        created->AddRef();
        const HRESULT result = created->QueryInterface(iid, object);
        created->Release(); // frees the object again when the query failed
        return result;
    }

    LONG refs_ = 0;
};

// Holds one reference to an interface.
template <class I> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(I* p) : p_(p) { // adds a reference
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { Release(); }

    I* Get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For an out parameter: drops the reference held, then receives the new one.
    I** operator&() {
        Release();
        return &p_;
    }
    void** Out() { return reinterpret_cast<void**>(&*this); }
    // Takes over a reference without adding one / gives it away.
    void Attach(I* p) {
        Release();
        p_ = p;
    }
    I* Detach() { return std::exchange(p_, nullptr); }
    void Release() {
        if (I* p = std::exchange(p_, nullptr)) p->Release();
    }
    template <class Q> HRESULT As(ComPtr<Q>& other, REFIID iid) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(iid, other.Out());
    }

private:
    I* p_ = nullptr;
};

} // namespace atl

#pragma GCC visibility pop

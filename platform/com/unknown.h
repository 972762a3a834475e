// IUnknown-shaped reference-counted objects, queried by IID; the ComPtr holder; the ComObject base
// that implements IUnknown for a class from its list of interfaces.
//
// Interfaces are C++ abstract structs. Each one names its IID and its base with NVR_COM_INTERFACE
// so that QueryInterface can walk the chain (asking for IDispatch finds a dual interface's
// IDispatch part):
//
//     struct Idxsurface : IDispatch {
//         NVR_COM_INTERFACE(IDispatch, "{AD2E2E65-E91A-4826-B1C2-6A4DDBFD23D9}")
//         virtual HRESULT Initialize(INT width, INT height) = 0;
//         ...
//     };
//
// Servers and hosts are built with the same compiler and share libnvr_com.so, so C++ vtables are
// the binary interface, as COM's are on Windows. No exception crosses an interface call.
//
// Contract: AddRef/Release are atomic and callable from any thread; an object is deleted by the
// Release that drops its count to 0, after its FinalRelease (if the class has one).
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/base/hresult.h"
#include "platform/com/guid.h"

#define NVR_COM_INTERFACE(BaseInterface, iidText)    \
    static constexpr IID iid = ::nvr::guid(iidText); \
    using ComBase = BaseInterface;

struct IUnknown {
    static constexpr IID iid = nvr::guid("{00000000-0000-0000-C000-000000000046}");
    using ComBase = void;

    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    template <class Q>
    HRESULT QueryInterface(Q** pp) {
        return QueryInterface(Q::iid, reinterpret_cast<void**>(pp));
    }

protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
inline constexpr IID IID_IUnknown = IUnknown::iid;

// __uuidof(I) in ATL code.
#define NVR_UUIDOF(I) (I::iid)

struct IClassFactory : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{00000001-0000-0000-C000-000000000046}")
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
inline constexpr IID IID_IClassFactory = IClassFactory::iid;

namespace nvr {

// Smart pointer holding one reference (CComPtr's job).
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}  // NOLINT
    ComPtr(T* p) : p_(p) {     // NOLINT: AddRefs, as CComPtr does
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.get())) {}  // NOLINT
    ~ComPtr() { reset(); }
    ComPtr& operator=(const ComPtr& o) {
        ComPtr(o).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        ComPtr(std::move(o)).swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p) {
        ComPtr(p).swap(*this);
        return *this;
    }

    // Takes over a reference the caller already owns (no AddRef).
    static ComPtr attach(T* owned) {
        ComPtr c;
        c.p_ = owned;
        return c;
    }
    T* detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    void reset() {
        if (p_) {
            T* p = p_;
            p_ = nullptr;
            p->Release();
        }
    }
    void swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

    // For [out] T** arguments: releases the held pointer and returns the slot to fill.
    T** out() {
        reset();
        return &p_;
    }
    void** outVoid() { return reinterpret_cast<void**>(out()); }

    // QueryInterface for Q; an empty pointer when the object does not have it.
    template <class Q>
    ComPtr<Q> as() const {
        ComPtr<Q> q;
        if (p_) p_->QueryInterface(Q::iid, q.outVoid());
        return q;
    }
    // Copy out with an AddRef (for [out] T** results).
    HRESULT copyTo(T** target) const {
        if (!target) return E_POINTER;
        *target = p_;
        if (p_) p_->AddRef();
        return S_OK;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    operator T*() const { return p_; }  // NOLINT: reads like CComPtr in calls

private:
    T* p_ = nullptr;
};

// A list of types that is never instantiated (interfaces are abstract).
template <class... T>
struct TypeList {};

namespace detail {

// Walks I, I::ComBase, ... up to IUnknown; the pointer adjusted to the interface whose IID matches.
template <class I>
void* castAlongChain(I* p, REFIID riid) {
    if (riid == I::iid) return p;
    if constexpr (std::is_void_v<typename I::ComBase>) {
        return nullptr;
    } else {
        return castAlongChain<typename I::ComBase>(static_cast<typename I::ComBase*>(p), riid);
    }
}

// A mixin that implements interfaces lists them as `using ComInterfaces = nvr::TypeList<...>;`.
template <class T>
concept HasComInterfaces = requires {
    typename T::ComInterfaces;
};

template <class Entry, class... Is>
void* queryEntryInterfaces(Entry* e, REFIID riid, TypeList<Is...>*) {
    void* found = nullptr;
    ((found = found ? found : castAlongChain<Is>(static_cast<Is*>(e), riid)), ...);
    return found;
}

template <class Entry>
void* queryEntry(Entry* e, REFIID riid) {
    if constexpr (HasComInterfaces<Entry>) {
        return queryEntryInterfaces(e, riid, static_cast<typename Entry::ComInterfaces*>(nullptr));
    } else {
        return castAlongChain<Entry>(e, riid);
    }
}

template <class Self, class First, class... Rest>
void* queryList(Self* self, REFIID riid) {
    if (void* p = queryEntry<First>(static_cast<First*>(self), riid)) return p;
    if constexpr (sizeof...(Rest) > 0) {
        return queryList<Self, Rest...>(self, riid);
    } else {
        return nullptr;
    }
}

template <class T>
concept HasFinalRelease = requires(T t) {
    t.FinalRelease();
};
template <class T>
concept HasControlWindow = requires(T t) {
    t.destroyControlWindow();
};
template <class T>
concept HasFinalConstruct = requires(T t) {
    { t.FinalConstruct() } -> std::same_as<HRESULT>;
};
template <class T>
concept HasQueryExtra = requires(T t, REFIID riid, void** ppv) {
    { t.queryExtra(riid, ppv) } -> std::same_as<HRESULT>;
};

}  // namespace detail

// Implements IUnknown for Derived from its interface list: interfaces, or mixins that implement
// interfaces and list them in `using ComInterfaces = nvr::TypeList<...>` (DispatchImpl<Idxsurface>,
// ObjectSafetyImpl, ...). QueryInterface answers IUnknown, each listed
// interface and each base along its NVR_COM_INTERFACE chain, in list order; then Derived's
// optional `HRESULT queryExtra(REFIID, void**)`. Derived may define `HRESULT FinalConstruct()`
// (run by create()) and `void FinalRelease()` (run before deletion); a control's window
// (OleControlImpl::destroyControlWindow) is destroyed right after FinalRelease.
//
//     class Cdxsurface : public nvr::ComObject<Cdxsurface, nvr::DispatchImpl<Idxsurface>, ...>
//     {...}; nvr::ComPtr<Cdxsurface> obj; HRESULT hr = Cdxsurface::create(obj);
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        void* p = detail::queryList<ComObject, Interfaces...>(this, riid);
        if (!p) {
            if constexpr (detail::HasQueryExtra<Derived>) {
                return static_cast<Derived*>(this)->queryExtra(riid, ppv);
            }
            return E_NOINTERFACE;
        }
        AddRef();
        *ppv = p;
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            refs_.store(1);  // guards against a re-entrant Release from FinalRelease
            if constexpr (detail::HasFinalRelease<Derived>)
                static_cast<Derived*>(this)->FinalRelease();
            // A control's window goes while the whole object still lives (OleControlImpl).
            if constexpr (detail::HasControlWindow<Derived>)
                static_cast<Derived*>(this)->destroyControlWindow();
            delete static_cast<Derived*>(this);
        }
        return left;
    }

    // The object's IUnknown identity.
    IUnknown* identity() {
        return static_cast<IUnknown*>(
            detail::queryList<ComObject, Interfaces...>(this, IUnknown::iid));
    }

    // New object with one reference held by out; runs FinalConstruct.
    template <class... Args>
    static HRESULT create(ComPtr<Derived>& out, Args&&... args) {
        auto* obj = new Derived(std::forward<Args>(args)...);
        obj->refs_.store(1);
        ComPtr<Derived> holder = ComPtr<Derived>::attach(obj);
        if constexpr (detail::HasFinalConstruct<Derived>) {
            HRESULT hr = obj->FinalConstruct();
            if (FAILED(hr)) return hr;
        }
        out = std::move(holder);
        return S_OK;
    }
    // New object queried for riid (what a class factory's CreateInstance does).
    template <class... Args>
    static HRESULT createInstance(REFIID riid, void** ppv, Args&&... args) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        ComPtr<Derived> obj;
        HRESULT hr = create(obj, std::forward<Args>(args)...);
        if (FAILED(hr)) return hr;
        return obj->QueryInterface(riid, ppv);
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

private:
    std::atomic<ULONG> refs_{0};
};

}  // namespace nvr

// Connection points: how a control raises events to the sinks its host connected, and how a host
// receives them.
//
// Server side: list ConnectionPointContainerImpl<DIID...> among the object's interfaces; raise an
// event with fireEvent(dispid, args...) (first connection point) or
// connectionPoint(i).fire(dispid, args...). Each connected sink's IDispatch::Invoke is called in
// the order the sinks were advised, with DISPATCH_METHOD, LOCALE_USER_DEFAULT and IID_NULL, the
// arguments as VARIANTs in reverse order; delivery stops at the first sink whose Invoke fails, and
// that failure is fire's result (S_OK when every sink succeeded or none is connected).
// Argument types: int32 VT_I4, uint32 VT_UI4, int16 VT_I2, double VT_R8, float VT_R4, bool
// VT_BOOL, BSTR (and nvr::Bstr) VT_BSTR -- not copied: an event's string stays the control's for
// the event --, T* VT_BYREF|VT_x (the sink may write through it), VARIANT as given.
//
// Threads: events may be raised from any thread; sinks are called on the raising thread, without
// marshalling (the system's controls do so on purpose). Advise/Unadvise/fire are safe together:
// fire calls a snapshot of the sinks taken under a lock and calls them without it, so a sink may
// unadvise (itself or others) from inside an event; a sink unadvised during a fire on another
// thread may still get that one event.
//
// Host side: EventSink is an IDispatch that answers the event interface's DIID and calls handlers
// registered per DISPID; nvr::advise / nvr::unadvise connect it (AtlAdvise's job).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/com/dispatch.h"

struct IEnumConnectionPoints;
struct IEnumConnections;
struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{B196B286-BAB4-101A-B69C-00AA00341D07}")
    virtual HRESULT GetConnectionInterface(IID* piid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;  // E_NOTIMPL here
};
inline constexpr IID IID_IConnectionPoint = IConnectionPoint::iid;

struct IConnectionPointContainer : IUnknown {
    NVR_COM_INTERFACE(IUnknown, "{B196B284-BAB4-101A-B69C-00AA00341D07}")
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;  // E_NOTIMPL here
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::iid;

namespace nvr {

namespace detail {

template <class T>
VARIANT eventArg(T&& value) {
    using D = std::decay_t<T>;
    VARIANT v;
    VariantInit(&v);
    if constexpr (std::is_base_of_v<VARIANT, D>) {
        v = value;  // shallow: the raiser keeps ownership
    } else if constexpr (std::is_same_v<D, Bstr>) {
        v.vt = VT_BSTR;
        v.bstrVal = value.get();
    } else if constexpr (std::is_same_v<D, BSTR> || std::is_same_v<D, const OLECHAR*>) {
        v.vt = VT_BSTR;
        v.bstrVal = const_cast<BSTR>(value);
    } else if constexpr (std::is_same_v<D, bool>) {
        v.vt = VT_BOOL;
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    } else if constexpr (std::is_same_v<D, IDispatch*>) {
        v.vt = VT_DISPATCH;
        v.pdispVal = value;
    } else if constexpr (std::is_same_v<D, IUnknown*>) {
        v.vt = VT_UNKNOWN;
        v.punkVal = value;
    } else if constexpr (std::is_pointer_v<D>) {
        using U = std::remove_pointer_t<D>;
        v.vt = static_cast<VARTYPE>(VT_BYREF | naturalVt<std::remove_cv_t<U>>());
        v.byref = const_cast<std::remove_cv_t<U>*>(value);
    } else {
        writeNumber(v, naturalVt<D>(), static_cast<long double>(value));
    }
    return v;
}

}  // namespace detail

// One connection point of a container. Its reference count is its container's.
class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer* owner, const IID& iid) : owner_(owner), iid_(iid) {}
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT GetConnectionInterface(IID* piid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    const IID& iid() const { return iid_; }
    size_t sinkCount() const;
    // Delivers one event (params as Invoke takes them) to every sink in turn; see file comment.
    HRESULT fireParams(DISPID id, DISPPARAMS& params);
    template <class... A>
    HRESULT fire(DISPID id, A&&... args) {
        VARIANT vars[sizeof...(A) > 0 ? sizeof...(A) : 1];
        size_t i = sizeof...(A);
        ((vars[--i] = detail::eventArg(std::forward<A>(args))), ...);
        DISPPARAMS params{sizeof...(A) ? vars : nullptr, nullptr, static_cast<UINT>(sizeof...(A)),
                          0};
        return fireParams(id, params);
    }
    // Drops every connection (a control's teardown).
    void unadviseAll();

private:
    IConnectionPointContainer* owner_;
    IID iid_;
    mutable std::mutex mutex_;
    DWORD nextCookie_ = 1;
    std::vector<std::pair<DWORD, ComPtr<IDispatch>>> sinks_;
};

// Implements IConnectionPointContainer with one connection point per source DIID, in order.
class ConnectionPointContainerBase : public IConnectionPointContainer {
public:
    using ComInterfaces = TypeList<IConnectionPointContainer>;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override;

    ConnectionPoint& connectionPoint(size_t index = 0) { return *points_.at(index); }
    ConnectionPoint* findConnectionPoint(REFIID riid);
    // Raises an event through the first connection point.
    template <class... A>
    HRESULT fireEvent(DISPID id, A&&... args) {
        return points_.at(0)->fire(id, std::forward<A>(args)...);
    }

protected:
    explicit ConnectionPointContainerBase(std::initializer_list<IID> sources);
    ~ConnectionPointContainerBase();

private:
    std::vector<std::unique_ptr<ConnectionPoint>> points_;
};

template <GUID... Sources>
class ConnectionPointContainerImpl : public ConnectionPointContainerBase {
protected:
    ConnectionPointContainerImpl() : ConnectionPointContainerBase({Sources...}) {}
};

// ---- host side ----

class EventSink;

namespace detail {
template <class F>
struct CallableTraits : CallableTraits<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct CallableTraits<R (C::*)(A...) const> {
    using Result = R;
    using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct CallableTraits<R (C::*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};

template <class F, class... A, size_t... N>
HRESULT callHandler(F& f, DISPPARAMS* p, std::tuple<A...>*, std::index_sequence<N...>) {
    if (!p || p->cArgs < sizeof...(A)) return DISP_E_BADPARAMCOUNT;
    std::tuple<ArgSlot<std::decay_t<A>>...> argSlots;
    HRESULT hr = S_OK;
    ((hr = SUCCEEDED(hr) ? std::get<N>(argSlots).prepare(&p->rgvarg[p->cArgs - 1 - N], nullptr)
                         : hr),
     ...);
    if (FAILED(hr)) return hr;
    using R = decltype(f(std::get<N>(argSlots).get()...));
    if constexpr (std::is_void_v<R>) {
        f(std::get<N>(argSlots).get()...);
        return S_OK;
    } else {
        return static_cast<HRESULT>(f(std::get<N>(argSlots).get()...));
    }
}
}  // namespace detail

// A host's event sink for one event interface. Handlers run on the thread that raised the event.
// Unhandled DISPIDs answer `unhandledResult` (S_OK unless changed).
class EventSink : public ComObject<EventSink, DispatchWithoutTypeInfo<IDispatch>> {
public:
    using RawHandler = std::function<HRESULT(DISPPARAMS*)>;

    explicit EventSink(const IID& eventIid) : eventIid_(eventIid) {}

    // handler(args...) with the event's parameters in declared order, as C++ values (int32 for
    // VT_I4, BSTR for VT_BSTR -- valid only during the call --, LONG* for a VT_BYREF|VT_I4, ...);
    // it returns HRESULT or void (S_OK).
    template <class F>
    void on(DISPID id, F handler) {
        using T = detail::CallableTraits<F>;
        onRaw(id, [h = std::move(handler)](DISPPARAMS* p) mutable -> HRESULT {
            return detail::callHandler(
                h, p, static_cast<typename T::Args*>(nullptr),
                std::make_index_sequence<std::tuple_size_v<typename T::Args>>{});
        });
    }
    void onRaw(DISPID id, RawHandler handler);
    void setUnhandledResult(HRESULT hr) { unhandled_ = hr; }
    const IID& eventIid() const { return eventIid_; }

    HRESULT queryExtra(REFIID riid, void** ppv);
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT*) override;

private:
    IID eventIid_;
    std::mutex mutex_;
    std::unordered_map<DISPID, std::shared_ptr<RawHandler>> handlers_;
    HRESULT unhandled_ = S_OK;
};

// AtlAdvise / AtlUnadvise.
HRESULT advise(IUnknown* container, IUnknown* sink, REFIID eventIid, DWORD* cookie);
HRESULT unadvise(IUnknown* container, REFIID eventIid, DWORD cookie);

}  // namespace nvr

inline HRESULT AtlAdvise(IUnknown* container, IUnknown* sink, REFIID iid, DWORD* cookie) {
    return nvr::advise(container, sink, iid, cookie);
}
inline HRESULT AtlUnadvise(IUnknown* container, REFIID iid, DWORD cookie) {
    return nvr::unadvise(container, iid, cookie);
}

/*
 * Implements the connection points declared alongside. Each ConnectionPoint keeps a cookie-tagged
 * list of sink dispatch pointers under its own mutex and raises events by calling Invoke on a copy
 * of that list. ConnectionPointContainerBase owns one point per source IID and finds them by IID.
 * The points share the container's reference count. On the host side, EventSink maps DISPIDs to
 * shared handlers and runs them outside its lock, while advise and unadvise reach a point through
 * the container's IConnectionPointContainer.
 */
#include "platform/com/connection_point.h"

namespace nvr {

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IUnknown::iid && riid != IConnectionPoint::iid) return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* piid) {
    if (!piid) return E_POINTER;
    *piid = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (!ppCPC) return E_POINTER;
    *ppCPC = owner_;
    owner_->AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    ComPtr<IDispatch> disp;
    // The sink answers the event interface's IID with its dispatch part.
    if (FAILED(sink->QueryInterface(iid_, disp.outVoid())) || !disp) return CONNECT_E_CANNOTCONNECT;
    std::lock_guard g(mutex_);
    *cookie = nextCookie_++;
    sinks_.emplace_back(*cookie, std::move(disp));
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    ComPtr<IDispatch> released;  // released outside the lock
    {
        std::lock_guard g(mutex_);
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
            if (it->first == cookie) {
                // Moving the sink out delays its final Release until after the guard is gone, so a
                // sink that re-enters Advise or Unadvise from its teardown does not lock the
                // non-recursive mutex twice.
                released = std::move(it->second);
                sinks_.erase(it);
                return S_OK;
            }
        }
    }
    return CONNECT_E_NOCONNECTION;
}

void ConnectionPoint::unadviseAll() {
    // Declared before the guard, so the swapped-out sinks are released after the mutex is
    // unlocked.
    std::vector<std::pair<DWORD, ComPtr<IDispatch>>> dropped;
    std::lock_guard g(mutex_);
    dropped.swap(sinks_);
}

size_t ConnectionPoint::sinkCount() const {
    std::lock_guard g(mutex_);
    return sinks_.size();
}

HRESULT ConnectionPoint::fireParams(DISPID id, DISPPARAMS& params) {
    // Each copy holds a reference, so a sink unadvised during this fire stays alive until the loop
    // ends.
    std::vector<ComPtr<IDispatch>> snapshot;
    {
        std::lock_guard g(mutex_);
        snapshot.reserve(sinks_.size());
        for (auto& s : sinks_) snapshot.push_back(s.second);
    }
    for (auto& sink : snapshot) {
        VARIANT result;
        VariantInit(&result);
        HRESULT hr = sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                  &result, nullptr, nullptr);
        // Whatever a sink returns is discarded; clearing frees it.
        VariantClear(&result);
        // Later sinks are skipped: with two sinks where the first fails, the second never sees
        // this event.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

ConnectionPointContainerBase::ConnectionPointContainerBase(std::initializer_list<IID> sources) {
    // Each point gets this container as owner, so its AddRef and Release count the container;
    // indices follow the order of sources, and fireEvent uses index 0.
    for (const IID& iid : sources) points_.push_back(std::make_unique<ConnectionPoint>(this, iid));
}

ConnectionPointContainerBase::~ConnectionPointContainerBase() = default;

HRESULT ConnectionPointContainerBase::FindConnectionPoint(REFIID riid, IConnectionPoint** cp) {
    if (!cp) return E_POINTER;
    *cp = nullptr;
    ConnectionPoint* p = findConnectionPoint(riid);
    if (!p) return CONNECT_E_NOCONNECTION;
    // This AddRef goes to the container, which keeps the point alive for the caller.
    p->AddRef();
    *cp = p;
    return S_OK;
}

ConnectionPoint* ConnectionPointContainerBase::findConnectionPoint(REFIID riid) {
    for (auto& p : points_)
        if (p->iid() == riid) return p.get();
    return nullptr;
}

// ---- EventSink ----

void EventSink::onRaw(DISPID id, RawHandler handler) {
    std::lock_guard g(mutex_);
    // A shared_ptr, so replacing a handler while Invoke runs it leaves that call's copy intact.
    handlers_[id] = std::make_shared<RawHandler>(std::move(handler));
}

HRESULT EventSink::queryExtra(REFIID riid, void** ppv) {
    // Answering the event IID is what lets ConnectionPoint::Advise, which queries the sink for
    // that IID, obtain this IDispatch.
    if (riid == eventIid_) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                          UINT*) {
    std::shared_ptr<RawHandler> handler;
    HRESULT unhandled;
    {
        std::lock_guard g(mutex_);
        auto it = handlers_.find(id);
        if (it != handlers_.end()) handler = it->second;
        unhandled = unhandled_;
    }
    if (!handler) return unhandled;
    // A null params becomes zero arguments, so typed handlers built by on() answer
    // DISP_E_BADPARAMCOUNT instead of reading through null.
    DISPPARAMS empty{nullptr, nullptr, 0, 0};
    // Runs without the lock, so a handler may register handlers itself.
    return (*handler)(params ? params : &empty);
}

namespace {

HRESULT findPoint(IUnknown* container, REFIID eventIid, ComPtr<IConnectionPoint>& cp) {
    if (!container) return E_POINTER;
    ComPtr<IConnectionPointContainer> cpc;
    HRESULT hr = container->QueryInterface(IConnectionPointContainer::iid, cpc.outVoid());
    if (FAILED(hr)) return hr;
    // A missing IConnectionPointContainer or an unknown eventIid comes back as that failure,
    // unchanged.
    return cpc->FindConnectionPoint(eventIid, cp.out());
}

}  // namespace

HRESULT advise(IUnknown* container, IUnknown* sink, REFIID eventIid, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    ComPtr<IConnectionPoint> cp;
    HRESULT hr = findPoint(container, eventIid, cp);
    return FAILED(hr) ? hr : cp->Advise(sink, cookie);
}

HRESULT unadvise(IUnknown* container, REFIID eventIid, DWORD cookie) {
    ComPtr<IConnectionPoint> cp;
    HRESULT hr = findPoint(container, eventIid, cp);
    return FAILED(hr) ? hr : cp->Unadvise(cookie);
}

}  // namespace nvr

// One process-wide table that turns 32-bit handle ids into the objects behind them (windows,
// device contexts, bitmaps, pens, brushes). The system passes handles between controls as 32-bit
// values, so a handle is never a pointer: an id that is not in the table, or that names an object
// of another kind, resolves to nothing and the call that was given it fails without side effects.
//
// Contract: every function is callable from any thread. get() returns a shared reference, so an
// object stays alive for the caller's use even if another thread removes its handle meanwhile.
// Ids are not reused while the process runs (they wrap only after 2^32 - 1 allocations).
#pragma once

#include <memory>

#include "platform/window/window_types.h"

namespace nvr {

enum class HandleKind { Window, DeviceContext, Bitmap, Pen, Brush, Font };

class HandleObject {
public:
    virtual ~HandleObject() = default;
    virtual HandleKind kind() const = 0;
};

class HandleTable {
public:
    static HandleTable& instance();

    // Stores the object and returns its new id (never 0).
    HANDLE32 add(std::shared_ptr<HandleObject> object);
    // Removes the id; false when it was not there.
    bool remove(HANDLE32 id);
    // The object behind id, or null when id is unknown.
    std::shared_ptr<HandleObject> find(HANDLE32 id) const;
    std::size_t size() const;

    // The object behind id when it has the given type, or null.
    template <class T>
    std::shared_ptr<T> get(HANDLE32 id) const {
        return std::dynamic_pointer_cast<T>(find(id));
    }

private:
    HandleTable();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace nvr

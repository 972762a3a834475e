/*
 * Keeps the process-wide map from ids to objects behind one mutex inside a private State. add
 * hands out increasing ids, find and get return shared references that outlive a later remove, and
 * remove erases under the lock while the object's last table reference is dropped only after the
 * lock is released.
 */
#include "platform/window/handle_table.h"

#include <mutex>
#include <unordered_map>

namespace nvr {

struct HandleTable::State {
    mutable std::mutex mutex;
    std::unordered_map<HANDLE32, std::shared_ptr<HandleObject>> objects;
    HANDLE32 next = 0x00010000;  // small numbers stay free so that stray integers rarely match
};

HandleTable::HandleTable() : state_(std::make_unique<State>()) {}

HandleTable& HandleTable::instance() {
    static HandleTable table;
    return table;
}

HANDLE32 HandleTable::add(std::shared_ptr<HandleObject> object) {
    std::lock_guard lock(state_->mutex);
    HANDLE32 id = state_->next;
    while (id == 0 || state_->objects.count(id) != 0) ++id;
    state_->next = id + 1;
    state_->objects.emplace(id, std::move(object));
    return id;
}

bool HandleTable::remove(HANDLE32 id) {
    // Declared before the lock so it is destroyed after it; an object's destructor therefore runs
    // without the table's mutex held.
    std::shared_ptr<HandleObject> doomed;  // destroyed after the lock is released
    std::lock_guard lock(state_->mutex);
    auto it = state_->objects.find(id);
    if (it == state_->objects.end()) return false;
    doomed = std::move(it->second);
    state_->objects.erase(it);
    return true;
}

std::shared_ptr<HandleObject> HandleTable::find(HANDLE32 id) const {
    // 0 is never added, so it is answered without taking the lock.
    if (id == 0) return nullptr;
    std::lock_guard lock(state_->mutex);
    auto it = state_->objects.find(id);
    return it == state_->objects.end() ? nullptr : it->second;
}

std::size_t HandleTable::size() const {
    std::lock_guard lock(state_->mutex);
    return state_->objects.size();
}

}  // namespace nvr

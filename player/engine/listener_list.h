// Listener lists of the player: (object, callback) pairs, added at the head so that the newest
// runs first, removed by the same pair (0 removed, 1 not found).
//
// Contract: add, remove and fire may be called from any thread. fire calls every entry with no
// lock held, from the list as it was when fire started. fire allocates nothing for a direct
// entry (the engine fires on its timer and audio threads for every picture and sound segment):
// add and remove replace the list, and fire keeps the one it started with. An entry added as
// posted is not called on the firing thread: the call goes through the poster (the owner
// thread's queue, a window thread's posted call), which allocates as it queues; a poster that
// cannot have the memory throws std::bad_alloc out of fire. When a posted call runs, it is made
// only if the entry is still in the list and the list still exists, so a posted call never
// reaches a removed listener or a destroyed owner.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Queues a call to run later on the thread that owns the listeners (never runs it inline).
using CallPoster = std::function<void(std::function<void()>)>;

enum class ListenerDelivery { kDirect, kPosted };

template <typename... Args>
class ListenerList {
public:
    using Callback = void (*)(void* object, Args... args);

    ListenerList() : shared_(std::make_shared<Shared>()) {}
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;

    int add(void* object, Callback callback,
            ListenerDelivery delivery = ListenerDelivery::kDirect) {
        if (!callback) return 1;
        std::lock_guard lock(shared_->mutex);
        auto entries = std::make_shared<std::vector<Entry>>();
        entries->reserve(shared_->entries->size() + 1);
        entries->push_back(Entry{object, callback, delivery, ++shared_->nextId});
        entries->insert(entries->end(), shared_->entries->begin(), shared_->entries->end());
        shared_->entries = std::move(entries);
        return 0;
    }

    int remove(void* object, Callback callback) {
        std::lock_guard lock(shared_->mutex);
        const auto& current = *shared_->entries;
        auto it = std::find_if(current.begin(), current.end(), [&](const Entry& e) {
            return e.object == object && e.callback == callback;
        });
        if (it == current.end()) return 1;
        auto entries = std::make_shared<std::vector<Entry>>(current);
        entries->erase(entries->begin() + (it - current.begin()));
        shared_->entries = std::move(entries);
        return 0;
    }

    size_t size() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->entries->size();
    }

    // poster may be empty: posted entries are then called directly as well.
    void fire(const CallPoster& poster, Args... args) const {
        Snapshot entries;
        {
            std::lock_guard lock(shared_->mutex);
            entries = shared_->entries;
        }
        for (const Entry& e : *entries) {
            if (e.delivery == ListenerDelivery::kPosted && poster) {
                std::weak_ptr<Shared> weak = shared_;
                const uint64_t id = e.id;
                poster([weak, id, object = e.object, callback = e.callback, args...] {
                    auto shared = weak.lock();
                    if (!shared || !shared->contains(id)) return;
                    callback(object, args...);
                });
            } else {
                e.callback(e.object, args...);
            }
        }
    }
    void fire(Args... args) const { fire(CallPoster(), args...); }

private:
    struct Entry {
        void* object;
        Callback callback;
        ListenerDelivery delivery;
        uint64_t id;
    };
    // The list is never changed in place: a fire in flight keeps the one it started with.
    using Snapshot = std::shared_ptr<const std::vector<Entry>>;
    struct Shared {
        mutable std::mutex mutex;
        Snapshot entries = std::make_shared<const std::vector<Entry>>();
        uint64_t nextId = 0;
        bool contains(uint64_t id) {
            std::lock_guard lock(mutex);
            return std::any_of(entries->begin(), entries->end(),
                               [id](const Entry& e) { return e.id == id; });
        }
    };
    std::shared_ptr<Shared> shared_;
};

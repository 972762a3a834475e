// Listener lists of the player: (object, callback) pairs, added at the head so that the newest
// runs first, removed by the same pair (0 removed, 1 not found).
//
// Contract: add, remove and fire may be called from any thread. fire calls every entry with no
// lock held, from a copy of the list taken when it starts. An entry added as posted is not
// called on the firing thread: the call goes through the poster (the owner thread's queue, a
// window thread's posted call); when it runs there, it is made only if the entry is still in the
// list and the list still exists, so a posted call never reaches a removed listener or a
// destroyed owner.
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
        shared_->entries.insert(shared_->entries.begin(),
                                Entry{object, callback, delivery, ++shared_->nextId});
        return 0;
    }

    int remove(void* object, Callback callback) {
        std::lock_guard lock(shared_->mutex);
        auto& entries = shared_->entries;
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.object == object && e.callback == callback;
        });
        if (it == entries.end()) return 1;
        entries.erase(it);
        return 0;
    }

    size_t size() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->entries.size();
    }

    // poster may be empty: posted entries are then called directly as well.
    void fire(const CallPoster& poster, Args... args) const {
        std::vector<Entry> entries;
        {
            std::lock_guard lock(shared_->mutex);
            entries = shared_->entries;
        }
        for (const Entry& e : entries) {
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
    struct Shared {
        mutable std::mutex mutex;
        std::vector<Entry> entries;
        uint64_t nextId = 0;
        bool contains(uint64_t id) {
            std::lock_guard lock(mutex);
            return std::any_of(entries.begin(), entries.end(),
                               [id](const Entry& e) { return e.id == id; });
        }
    };
    std::shared_ptr<Shared> shared_;
};

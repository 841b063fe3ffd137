#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace pagepop::engine {

// Identifies one subscription; the empty token (id 0) stands for none.
struct EventToken {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const EventToken&) const = default;
};

// A list of callbacks raised in the order they subscribed. The list itself is immutable:
// subscribing and unsubscribing build a new one and swap it in with a compare-and-swap,
// retried until it succeeds, so any thread may subscribe, unsubscribe or raise at any time.
// Raising calls the subscribers on the raising thread; one that throws ends the raise.
template <class... Args>
class Event {
public:
    using Callback = std::function<void(Args...)>;

    Event() : list_(std::make_shared<const List>()) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    EventToken subscribe(Callback callback) {
        const EventToken token{nextId_.fetch_add(1, std::memory_order_relaxed)};
        Entry entry{token, std::make_shared<const Callback>(std::move(callback))};
        auto current = list_.load();
        for (;;) {
            auto next = std::make_shared<List>(*current);
            next->push_back(entry);
            if (list_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return token;
        }
    }

    // False when the token was not (or no longer) subscribed.
    bool unsubscribe(EventToken token) {
        auto current = list_.load();
        for (;;) {
            auto next = std::make_shared<List>();
            next->reserve(current->size());
            for (const Entry& e : *current)
                if (e.token != token) next->push_back(e);
            if (next->size() == current->size()) return false;
            if (list_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return true;
        }
    }

    void clear() { list_.store(std::make_shared<const List>()); }

    // Calls every subscriber of the list current at the start; does nothing when empty.
    void raise(Args... args) const {
        const auto snapshot = list_.load();
        for (const Entry& e : *snapshot) (*e.callback)(args...);
    }

    [[nodiscard]] std::size_t size() const { return list_.load()->size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }

private:
    struct Entry {
        EventToken token;
        std::shared_ptr<const Callback> callback;  // shared so that copying a list copies no closures
    };
    using List = std::vector<Entry>;

    std::atomic<std::shared_ptr<const List>> list_;
    std::atomic<std::uint64_t> nextId_{1};
};

}  // namespace pagepop::engine

/*
 * Holds each event's listeners as shared entries sorted by priority, in a Data block the event
 * owns through a shared_ptr. Member listeners are keyed by their object and the bytes of their
 * member pointer, so adding one again replaces it and remove finds it; callable listeners have no
 * key and leave only through their token. A token holds a weak_ptr to Data and the entry's id, so
 * destroying it removes exactly that entry, or does nothing once the event is gone. notify copies
 * the list under the mutex and calls the listeners outside it.
 */
#pragma once
// Change events: listeners are member functions (or callables) ordered by priority.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum ofEventOrder {
    OF_EVENT_ORDER_BEFORE_APP = 0,
    OF_EVENT_ORDER_APP = 100,
    OF_EVENT_ORDER_AFTER_APP = 200
};

namespace of {
namespace priv {
// Owning handle of one listener; destroying it takes the listener off its event.
class AbstractEventToken {
public:
    virtual ~AbstractEventToken() = default;
};
}  // namespace priv
}  // namespace of

// Movable holder of a listener token, for listeners that must go with their owner.
class ofEventListener {
public:
    ofEventListener() = default;
    ofEventListener(std::unique_ptr<of::priv::AbstractEventToken> token) : token_(std::move(token)) {}
    ofEventListener(ofEventListener&&) = default;
    ofEventListener& operator=(ofEventListener&&) = default;
    void unsubscribe() { token_.reset(); }

private:
    std::unique_ptr<of::priv::AbstractEventToken> token_;
};

template <typename T>
class ofEvent {
    struct Entry {
        // Lower values are called first; equal priorities keep the order in which they were added.
        int priority;
        const void* object;     // identity: the listening object ...
        std::string method;     // ... and the bytes of its member pointer
        // Unique within one event and never reused, so a token can remove only its own entry.
        uint64_t id;
        std::function<void(T&)> function;
    };
    struct Data {
        std::mutex listenersMutex;  // guards entries and nextId
        std::vector<std::shared_ptr<Entry>> entries;
        uint64_t nextId = 1;
    };

    class Token : public of::priv::AbstractEventToken {
    public:
        // A weak reference, so a token that outlives its event neither keeps the Data alive nor
        // touches freed memory.
        Token(std::weak_ptr<Data> data, uint64_t id) : data_(std::move(data)), id_(id) {}
        ~Token() override {
            if (auto data = data_.lock()) removeById(*data, id_);
        }

    private:
        std::weak_ptr<Data> data_;
        uint64_t id_;
    };

public:
    ofEvent() : data_(std::make_shared<Data>()) {}
    ofEvent(const ofEvent&) = delete;
    ofEvent& operator=(const ofEvent&) = delete;

    // Adding the same object and member again replaces the earlier entry.
    template <class L>
    void add(L* object, void (L::*method)(T&), int priority = OF_EVENT_ORDER_AFTER_APP) {
        // The lambda holds the raw object pointer, so the object must stay alive until it is
        // removed.
        insert(object, key(method), priority, [object, method](T& v) { (object->*method)(v); });
    }

    template <class L>
    void remove(L* object, void (L::*method)(T&)) {
        std::lock_guard<std::mutex> lock(data_->listenersMutex);
        eraseMatching(*data_, object, key(method));
    }

    template <class L>
    std::unique_ptr<of::priv::AbstractEventToken> newListener(L* object, void (L::*method)(T&),
                                                              int priority = OF_EVENT_ORDER_AFTER_APP) {
        uint64_t id = insert(object, key(method), priority, [object, method](T& v) { (object->*method)(v); });
        return std::make_unique<Token>(data_, id);
    }

    std::unique_ptr<of::priv::AbstractEventToken> newListener(std::function<void(T&)> function,
                                                              int priority = OF_EVENT_ORDER_AFTER_APP) {
        // A null object and an empty key never match in eraseMatching, so such a listener is
        // neither replaced nor removed by remove.
        uint64_t id = insert(nullptr, std::string(), priority, std::move(function));
        return std::make_unique<Token>(data_, id);
    }

    // Calls every listener in order on the calling thread. The list is copied first so that
    // a listener may add or remove listeners.
    void notify(T& value) {
        // The copied shared_ptrs keep entries alive, so a listener removed during this notify is
        // still called this round, and one added is first called on the next notify.
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard<std::mutex> lock(data_->listenersMutex);
            snapshot = data_->entries;
        }
        for (auto& entry : snapshot) entry->function(value);
    }

    size_t size() const {
        std::lock_guard<std::mutex> lock(data_->listenersMutex);
        return data_->entries.size();
    }

private:
    template <class M>
    static std::string key(M method) {
        // A member pointer's bytes serve as its identity. The same method of the same class gives
        // the same bytes, so these strings compare equal.
        std::string bytes(sizeof(method), '\0');
        std::memcpy(&bytes[0], &method, sizeof(method));
        return bytes;
    }

    static void eraseMatching(Data& data, const void* object, const std::string& method) {
        auto& e = data.entries;
        e.erase(std::remove_if(e.begin(), e.end(),
                               [&](const std::shared_ptr<Entry>& x) {
                                   // The null check keeps callable listeners, which have no
                                   // object, from matching.
                                   return x->object == object && x->object != nullptr && x->method == method;
                               }),
                e.end());
    }

    static void removeById(Data& data, uint64_t id) {
        std::lock_guard<std::mutex> lock(data.listenersMutex);
        auto& e = data.entries;
        e.erase(std::remove_if(e.begin(), e.end(), [&](const std::shared_ptr<Entry>& x) { return x->id == id; }),
                e.end());
    }

    uint64_t insert(const void* object, std::string method, int priority, std::function<void(T&)> function) {
        std::lock_guard<std::mutex> lock(data_->listenersMutex);
        // Replacing the earlier entry leaves any token for it holding an id that is no longer
        // listed, so destroying that token removes nothing.
        if (object) eraseMatching(*data_, object, method);
        auto entry = std::make_shared<Entry>(Entry{priority, object, std::move(method), data_->nextId++, std::move(function)});
        auto& e = data_->entries;
        // After every listener of equal or lower priority.
        auto at = std::find_if(e.begin(), e.end(), [&](const std::shared_ptr<Entry>& x) { return x->priority > priority; });
        e.insert(at, entry);
        return entry->id;
    }

    std::shared_ptr<Data> data_;
};

template <class T, class L>
void ofAddListener(ofEvent<T>& event, L* object, void (L::*method)(T&), int priority = OF_EVENT_ORDER_AFTER_APP) {
    // Same as event.add: the same object and member added again replace the earlier entry, and its
    // priority is the new one.
    event.add(object, method, priority);
}

template <class T, class L>
void ofRemoveListener(ofEvent<T>& event, L* object, void (L::*method)(T&)) {
    event.remove(object, method);
}

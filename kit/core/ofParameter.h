/*
 * Keeps a value of type T in a mutex-guarded record held by shared_ptr, and each handle reaches it
 * only through that pointer. set stores the value under the lock, then releases the lock and fires
 * the record's change event with a copy of the value. A per-thread list of records whose listeners
 * are running stops a set made from inside a listener from notifying again. The record holds a
 * default range taken from ParameterRange, which set stores beside the value but does not apply.
 */
#pragma once
// A named value with a range and a change event. Copies share one value, name, range and
// listener list; assignment from another parameter only copies the value.
#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "ofEvent.h"

namespace of {
namespace priv {
// Values whose listeners are running on this thread: a set from inside one of them is
// stored without notifying again.
std::vector<const void*>& notifyingOnThisThread();

// Default range: the full span of a numeric T, false to true for bool, and empty strings for
// string.
template <typename T>
struct ParameterRange {
    static T min() { return std::numeric_limits<T>::lowest(); }
    static T max() { return std::numeric_limits<T>::max(); }
};
template <>
struct ParameterRange<bool> {
    static bool min() { return false; }
    static bool max() { return true; }
};
template <>
struct ParameterRange<std::string> {
    static std::string min() { return std::string(); }
    static std::string max() { return std::string(); }
};
}  // namespace priv
}  // namespace of

template <typename T>
class ofParameter {
    struct Value {
        mutable std::mutex valueMutex;  // guards value, name, min and max
        T value{};
        T min = of::priv::ParameterRange<T>::min();
        T max = of::priv::ParameterRange<T>::max();
        std::string name;
        // The event sits outside the mutex's guard, and listeners run with the mutex released.
        ofEvent<T> changedE;
    };

public:
    // Each new parameter gets its own record; only copies and moves share one.
    ofParameter() : obj_(std::make_shared<Value>()) {}
    ofParameter(const T& value) : ofParameter() { obj_->value = value; }
    ofParameter(const std::string& name, const T& value) : ofParameter() {
        obj_->name = name;
        obj_->value = value;
    }
    ofParameter(const std::string& name, const T& value, const T& min, const T& max) : ofParameter(name, value) {
        obj_->min = min;
        obj_->max = max;
    }
    // Both copy and move share the value; a moved-from parameter stays usable.
    ofParameter(const ofParameter& other) : obj_(other.obj_) {}
    ofParameter(ofParameter&& other) : obj_(other.obj_) {}

    // Assignment does not rebind: this handle keeps its own record, takes the other's current
    // value and notifies its own listeners.
    ofParameter& operator=(const ofParameter& other) {
        set(other.get());
        return *this;
    }
    ofParameter& operator=(ofParameter&& other) {
        set(other.get());
        return *this;
    }
    ofParameter& operator=(const T& value) {
        set(value);
        return *this;
    }

    // Returns a copy taken under the lock.
    T get() const {
        std::lock_guard<std::mutex> lock(obj_->valueMutex);
        return obj_->value;
    }
    operator T() const { return get(); }

    // Stores the value and notifies every listener, also when the value did not change.
    ofParameter& set(const T& value) {
        {
            std::lock_guard<std::mutex> lock(obj_->valueMutex);
            obj_->value = value;
        }
        // The lock is released before notifying, so a listener may call get or set on this
        // parameter without deadlocking.
        auto& busy = of::priv::notifyingOnThisThread();
        // A set made from inside a listener of the same record, through any handle that shares it,
        // stores the value and returns here, so listeners never recurse.
        if (std::find(busy.begin(), busy.end(), obj_.get()) != busy.end()) return *this;
        busy.push_back(obj_.get());
        // The guard pops the entry even when a listener throws, so the list stays matched to the
        // notifications in progress.
        struct Pop {
            std::vector<const void*>& busy;
            ~Pop() { busy.pop_back(); }
        } pop{busy};
        // Listeners get a reference to this copy, so whatever they change in it does not reach the
        // stored value.
        T copy = value;
        obj_->changedE.notify(copy);
        return *this;
    }
    ofParameter& set(const std::string& name, const T& value) {
        setName(name);
        return set(value);
    }
    // Min and max are stored as given, and set does not clamp the value to them.
    ofParameter& set(const std::string& name, const T& value, const T& min, const T& max) {
        setName(name);
        setMin(min);
        setMax(max);
        return set(value);
    }

    void setName(const std::string& name) {
        std::lock_guard<std::mutex> lock(obj_->valueMutex);
        obj_->name = name;
    }
    std::string getName() const {
        std::lock_guard<std::mutex> lock(obj_->valueMutex);
        return obj_->name;
    }
    void setMin(const T& min) {
        std::lock_guard<std::mutex> lock(obj_->valueMutex);
        obj_->min = min;
    }
    void setMax(const T& max) {
        std::lock_guard<std::mutex> lock(obj_->valueMutex);
        obj_->max = max;
    }
    T getMin() const {
        std::lock_guard<std::mutex> lock(obj_->valueMutex);
        return obj_->min;
    }
    T getMax() const {
        std::lock_guard<std::mutex> lock(obj_->valueMutex);
        return obj_->max;
    }

    template <class L>
    void addListener(L* object, void (L::*method)(T&), int priority = OF_EVENT_ORDER_AFTER_APP) {
        // The listener joins the shared event, so it hears sets made through every handle of this
        // record.
        obj_->changedE.add(object, method, priority);
    }
    template <class L>
    void removeListener(L* object, void (L::*method)(T&)) {
        obj_->changedE.remove(object, method);
    }
    template <class L>
    std::unique_ptr<of::priv::AbstractEventToken> newListener(L* object, void (L::*method)(T&),
                                                              int priority = OF_EVENT_ORDER_AFTER_APP) {
        return obj_->changedE.newListener(object, method, priority);
    }
    std::unique_ptr<of::priv::AbstractEventToken> newListener(std::function<void(T&)> function,
                                                              int priority = OF_EVENT_ORDER_AFTER_APP) {
        return obj_->changedE.newListener(std::move(function), priority);
    }
    size_t getNumListeners() const { return obj_->changedE.size(); }

    // True when both handles share one value.
    bool isSharedWith(const ofParameter& other) const { return obj_ == other.obj_; }

private:
    // Never null: every constructor sets it, and a move copies it rather than emptying it.
    std::shared_ptr<Value> obj_;
};

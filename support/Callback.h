// Program callbacks with identity.
//
// A Callback wraps a callable and a key. Copies of one callback compare
// equal; callbacks that the script glue makes from the same script function
// (and self) carry equal keys, so they compare equal too. That is what lets
// `Remove` take exactly one entry out of a multicast list, as scripts expect
// when they add and remove the same function.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qel {

// Identity of a callback. The default key is unique per construction.
struct CallbackKey {
    virtual ~CallbackKey() = default;
    virtual bool Equals(const CallbackKey& other) const { return this == &other; }
    virtual size_t Hash() const { return std::hash<const void*>()(this); }
};

template <class Sig>
class Callback;

template <class R, class... A>
class Callback<R(A...)> {
  public:
    using Function = std::function<R(A...)>;

    Callback() = default;
    Callback(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<std::is_invocable_r_v<R, F&, A...> &&
                                                !std::is_same_v<std::decay_t<F>, Callback>>>
    Callback(F f) : fn_(std::move(f)), key_(std::make_shared<CallbackKey>()) {}
    Callback(Function fn, std::shared_ptr<const CallbackKey> key)
        : fn_(std::move(fn)), key_(std::move(key)) {}
    // A callback whose key does the work: called straight, without the
    // std::function in between (which still serves function()).
    using Direct = R (*)(const CallbackKey& key, A... args);
    Callback(Direct direct, std::shared_ptr<const CallbackKey> key)
        : fn_([direct, key](A... a) -> R { return direct(*key, std::forward<A>(a)...); }),
          direct_(direct),
          key_(std::move(key)) {}

    R operator()(A... args) const {
        if (direct_) return direct_(*key_, std::forward<A>(args)...);
        return fn_(std::forward<A>(args)...);
    }
    explicit operator bool() const { return static_cast<bool>(fn_); }
    const std::shared_ptr<const CallbackKey>& key() const { return key_; }
    const Function& function() const { return fn_; }

    friend bool operator==(const Callback& a, const Callback& b) {
        if (!a.key_ || !b.key_) return !a.key_ && !b.key_;
        return a.key_ == b.key_ || a.key_->Equals(*b.key_);
    }

  private:
    Function fn_;
    Direct direct_ = nullptr;
    std::shared_ptr<const CallbackKey> key_;
};

// An ordered list of callbacks (an event). Add appends; Remove takes out the
// last entry equal to the given one, as a multicast delegate does. Invoke
// calls a snapshot, so callbacks may add or remove entries while it runs.
template <class Sig>
class MulticastCallback;

template <class... A>
class MulticastCallback<void(A...)> {
  public:
    using Entry = Callback<void(A...)>;

    void Add(Entry cb) {
        if (cb) list_.push_back(std::move(cb));
    }
    bool Remove(const Entry& cb) {
        for (size_t i = list_.size(); i-- > 0;) {
            if (list_[i] == cb) {
                list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        }
        return false;
    }
    void Clear() { list_.clear(); }
    bool empty() const { return list_.empty(); }
    size_t size() const { return list_.size(); }
    const std::vector<Entry>& entries() const { return list_; }

    void operator()(A... args) const {
        auto snapshot = list_;
        for (auto& cb : snapshot) cb(args...);
    }

  private:
    std::vector<Entry> list_;
};

}  // namespace qel

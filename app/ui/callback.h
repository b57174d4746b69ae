#pragma once
// A callback that knows who it is. Made from a receiver and one of its member functions, two
// callbacks are equal when both name the same function of the same receiver, so a scope handed
// "the same" callback again can tell that nothing changed. Made from a plain function, a callback
// equals only its own copies.

#include <QPointer>
#include <cstring>
#include <functional>
#include <memory>
#include <typeindex>

template <typename... Args> class Callback {
public:
    Callback() = default;

    template <typename Receiver> Callback(Receiver *receiver, void (Receiver::*method)(Args...)) {
        _call = std::make_shared<std::function<void(Args...)>>(
            [receiver, method](Args... args) { (receiver->*method)(std::forward<Args>(args)...); });
        _receiver = receiver;
        _type = std::type_index(typeid(method));
        _method.resize(sizeof(method));
        std::memcpy(_method.data(), &method, sizeof(method));
    }

    explicit Callback(std::function<void(Args...)> function)
        : _call(std::make_shared<std::function<void(Args...)>>(std::move(function))) {}

    explicit operator bool() const { return _call && *_call; }
    void operator()(Args... args) const {
        if (*this) (*_call)(std::forward<Args>(args)...);
    }

    friend bool operator==(const Callback &a, const Callback &b) {
        if (!a._call || !b._call) return !a._call && !b._call;
        if (a._receiver && b._receiver) return a._receiver == b._receiver && a._type == b._type && a._method == b._method;
        return a._call == b._call;
    }

private:
    std::shared_ptr<std::function<void(Args...)>> _call;
    const void *_receiver = nullptr;
    std::type_index _type = std::type_index(typeid(void));
    std::string _method;
};

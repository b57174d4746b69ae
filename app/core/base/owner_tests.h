#pragma once
// Tests that objects register about themselves, such as a view saying whether it shows a given
// conversation: one test per owner, dropped when its owner is destroyed or sets an empty one. The
// holder asks whether the test of any owner holds.
//
//     OwnerTests<int64_t> _views;
//     _views.set(pane, [pane](int64_t id) { return pane->conversationId() == id; });
//     if (!_views.any(id)) raiseToast();

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>

template <typename... Args> class OwnerTests {
public:
    using Test = std::function<bool(Args...)>;

    OwnerTests() = default;
    ~OwnerTests() { clear(); }
    OwnerTests(const OwnerTests &) = delete;
    OwnerTests &operator=(const OwnerTests &) = delete;

    // Puts the owner's test in place of its earlier one; an empty test removes it.
    void set(QObject *owner, Test test) {
        if (!owner) return;
        if (!test) {
            remove(owner);
            return;
        }
        const auto found = _entries.find(owner);
        if (found != _entries.end()) {
            found->second.test = std::move(test);
            return;
        }
        const QMetaObject::Connection dropped =
            QObject::connect(owner, &QObject::destroyed, [this, owner] { remove(owner); });
        _entries.emplace(owner, Entry{QPointer<QObject>(owner), std::move(test), dropped});
    }

    // Whether the test of any owner still there holds.
    bool any(Args... args) const {
        for (const auto &[owner, entry] : _entries) {
            if (entry.owner && entry.test(args...)) return true;
        }
        return false;
    }

    bool empty() const { return _entries.empty(); }

    void clear() {
        for (const auto &[owner, entry] : _entries) QObject::disconnect(entry.dropped);
        _entries.clear();
    }

private:
    struct Entry {
        QPointer<QObject> owner;
        Test test;
        QMetaObject::Connection dropped;
    };

    void remove(QObject *owner) {
        const auto found = _entries.find(owner);
        if (found == _entries.end()) return;
        QObject::disconnect(found->second.dropped);
        _entries.erase(found);
    }

    std::map<QObject *, Entry> _entries;
};

/*
 * Separates the toasts now showing from those ever shown: cancelling removes from shown, while
 * history only grows. A show is logged before it can be refused, so a refused toast appears in the
 * log but in neither collection.
 */
#pragma once
// A toast service that keeps the toasts shown and records every call, in place of the desktop's.

#include "core/platform/native_notifications.h"

#include <QStringList>
#include <map>

class RecordingToasts final : public native_notifications::ToastService {
public:
    QCoro::Task<> initialize(native_notifications::PlatformSettings, native_notifications::ResponseHandler handler) override {
        // Kept so a test can deliver a response itself; not set before initialize runs.
        onResponse = std::move(handler);
        log << QStringLiteral("initialize");
        co_return;
    }
    QCoro::Task<> show(native_notifications::Toast toast) override {
        log << QStringLiteral("show %1").arg(toast.title);
        if (failShow) throw std::runtime_error("toast refused");
        // The same id replaces the earlier toast: showing id 7 twice leaves one entry here and two
        // in history.
        shown[toast.id] = toast;
        history << toast;
        co_return;
    }
    QCoro::Task<> cancel(int32_t id) override {
        log << QStringLiteral("cancel");
        shown.erase(id);
        co_return;
    }
    QCoro::Task<> cancelAll() override {
        log << QStringLiteral("cancel all");
        shown.clear();
        co_return;
    }

    native_notifications::ResponseHandler onResponse;
    std::map<int32_t, native_notifications::Toast> shown;
    QList<native_notifications::Toast> history;
    QStringList log;
    bool failShow = false;
};

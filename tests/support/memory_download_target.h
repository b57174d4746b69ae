#pragma once
// A download target that keeps the bytes in memory and counts the times a download started over.

#include "core/files/download.h"

#include <QByteArray>

class MemoryDownloadTarget final : public DownloadTarget {
public:
    QCoro::Task<> write(QByteArray chunk) override {
        bytes += chunk;
        co_return;
    }
    QCoro::Task<> reset() override {
        bytes.clear();
        ++resets;
        co_return;
    }
    QCoro::Task<bool> save(QString, QString) override { co_return true; }
    QCoro::Task<> dispose() override { co_return; }

    QByteArray bytes;
    int resets = 0;
};

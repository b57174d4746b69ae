#include "core/requester/request_file_upload.h"

RequestFileUpload::RequestFileUpload(Session &, RequesterDraft &, QObject *parent) : Notifier(parent) {}

RequestFileUpload::~RequestFileUpload() = default;

QCoro::Task<> RequestFileUpload::start(QString, QString, QByteArray) { co_return; }

QCoro::Task<> RequestFileUpload::send() { co_return; }

bool RequestFileUpload::uploading() const { return false; }

bool RequestFileUpload::held() const { return false; }

const QString &RequestFileUpload::error() const {
    static const QString none;
    return none;
}

void RequestFileUpload::setError(QString) {}

void RequestFileUpload::dispose() {}

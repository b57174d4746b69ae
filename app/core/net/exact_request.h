#pragma once
// Requests whose replies carry money: ApiClient::request, with the reply decoded by
// json::decodeExact, so every real number (an amount, a rate, "owed_total") arrives as the text of
// its digits and never passes through a double.
//
//     RequestOptions options{.method = QStringLiteral("POST"), .body = body, .requestId = id};
//     const Json reply = co_await exact_request::request(client, path, std::move(options));

#include "core/base/json.h"
#include "core/net/api_client.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace exact_request {

// As client.request(path, options), failures included.
QCoro::Task<Json> request(ApiClient &client, QString path, RequestOptions options = {});

} // namespace exact_request

/*
 * Keeps the sign-in codes in one in-memory table, keyed by token and shared by the route handlers.
 * A code starts as pending and is decided at most once; the decision stores who approved, and the
 * device's next claim turns that into a token for that user. Expiry is not a stored status: each
 * handler compares the clock with the code's end time. Codes stay in the table after use, so a
 * late request still gets a precise answer.
 */
#include "qr_signin_routes.h"

#include "test_workspace.h"

#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <cstdio>
#include <memory>

namespace {

// In milliseconds, like now(); "start" reports it to the client as 120 seconds.
constexpr qint64 kLifeMs = 120'000;

// approvedBy is 0 until somebody approves, and claimedToken records that the device has already
// collected its token.
struct Code {
    qint64 expiresAtMs = 0;
    QString status = QStringLiteral("pending"); // pending, approved, rejected
    int64_t approvedBy = 0;
    bool claimedToken = false;
    QString device;
};

using Codes = QHash<QString, Code>;

// Draws 43 characters of 6 bits each, 258 random bits. bounded(64) yields 0 to 63, exactly the
// alphabet's length without its closing null. None of the characters is a slash, so the token
// stays one path segment for tokenOf().
QString newCodeToken() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    QString token;
    for (int i = 0; i < 43; ++i) token.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(64)]));
    return token;
}

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

FakeReply refusal(const char *code, const char *message, int status) {
    return FakeReply::json({{"code", code}, {"message", message}}, status);
}

// The code token of "/api/v1/auth/qr/<token>[/…]".
QString tokenOf(const QString &path) {
    // The leading slash makes part 0 empty, which puts the token at index 5. A shorter path gives
    // an empty string, under which no code is stored.
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() > 5 ? parts.at(5) : QString();
}

} // namespace

namespace qr_signin_routes {

void install(FakeWorkspaceServer &server, TestWorkspace &workspace) {
    // Each handler holds a copy of this pointer, so the table lives on after install() returns.
    // The workspace is held by plain pointer and must outlive the routes.
    auto codes = std::make_shared<Codes>();
    TestWorkspace *routes = &workspace;

    server.route("POST", "/api/v1/auth/qr/start", [codes](const FakeRequest &) {
        const QString token = newCodeToken();
        (*codes)[token] = Code{.expiresAtMs = now() + kLifeMs};
        const QString payload = QStringLiteral("ORVEL-LOGIN:") + token;
        std::printf("Sign-in code: %s\n", qPrintable(payload));
        // Without the flush, a program reading this output through a pipe could wait for the line
        // until the buffer fills.
        std::fflush(stdout);
        return FakeReply::json({{"token", token.toStdString()},
                                {"payload", payload.toStdString()},
                                {"expires_in", kLifeMs / 1000}});
    });

    // Needs no signed-in user, since the polling device has none yet; the token in the path
    // identifies it.
    server.route("POST", "/api/v1/auth/qr/*/claim", [codes, routes](const FakeRequest &request) {
        const auto found = codes->find(tokenOf(request.path));
        if (found == codes->end()) return refusal("not_found", "This sign-in code is not known.", 404);
        Code &code = *found;
        if (request.json.is_object() && request.json.contains("device_name") && request.json["device_name"].is_string())
            code.device = QString::fromStdString(request.json["device_name"].get<std::string>());
        // Checked before the clock, so an approval given in time can still be collected after the
        // two minutes.
        if (code.status == QLatin1String("approved")) {
            if (code.claimedToken) return FakeReply::json({{"status", "expired"}});
            code.claimedToken = true;
            return FakeReply::json(
                {{"status", "approved"}, {"token", routes->issueToken(code.approvedBy).toStdString()}});
        }
        if (code.status == QLatin1String("pending") && now() >= code.expiresAtMs)
            return FakeReply::json({{"status", "expired"}});
        return FakeReply::json({{"status", code.status.toStdString()}});
    });

    server.route("GET", "/api/v1/auth/qr/*", [codes, routes](const FakeRequest &request) {
        if (routes->userOf(request).is_null()) return TestWorkspace::unauthenticated();
        const auto found = codes->find(tokenOf(request.path));
        if (found == codes->end()) return refusal("not_found", "This sign-in code is not known.", 404);
        // Whole seconds, rounded down: with 900 ms left this is 0 and the code is refused here as
        // expired.
        const qint64 left = (found->expiresAtMs - now()) / 1000;
        if (found->status != QLatin1String("pending") || left < 1)
            return refusal("expired", "This sign-in code has expired.", 410);
        const QString device = found->device.isEmpty() ? QStringLiteral("Orvel on a computer") : found->device;
        return FakeReply::json({{"expires_in", left},
                                {"workspace", "Orvel test workspace"},
                                {"browser", device.toStdString()},
                                {"ip", "127.0.0.1"}});
    });

    for (const char *decision : {"approve", "reject"}) {
        const bool approve = QByteArray(decision) == "approve";
        server.route("POST", QStringLiteral("/api/v1/auth/qr/*/") + QLatin1String(decision),
                     [codes, routes, approve](const FakeRequest &request) {
                         const int64_t userId = routes->userIdOf(request);
                         if (userId == 0) return TestWorkspace::unauthenticated();
                         const auto found = codes->find(tokenOf(request.path));
                         if (found == codes->end())
                             return refusal("not_found", "This sign-in code is not known.", 404);
                         // Comes before the time check, so a code that was decided and has since
                         // run out answers 409, not 410.
                         if (found->status != QLatin1String("pending"))
                             return refusal("decided", "This sign-in was already decided.", 409);
                         if (now() >= found->expiresAtMs)
                             return refusal("expired", "This sign-in code has expired.", 410);
                         found->status = approve ? QStringLiteral("approved") : QStringLiteral("rejected");
                         found->approvedBy = approve ? userId : 0;
                         return FakeReply::json({{"ok", true}});
                     });
    }
}

} // namespace qr_signin_routes

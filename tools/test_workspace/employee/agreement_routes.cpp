#include "agreement_routes.h"

#include "employee_writes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

using employee_writes::refusal;

namespace {

constexpr int64_t kDemo = 1;

struct Agreement {
    int64_t id = 0;
    std::string title;
    std::string version;
    QDateTime issued;
    std::string revision = "1";
    // Empty for the plain ones, whose body is made from the title.
    std::string body;
    bool canSign = false;
    std::string signedName;
    QDateTime signedAt;
};

const char *const kTitles[] = {"Code of conduct acknowledgement", "Remote work agreement", "Confidentiality agreement",
                               "Equipment loan agreement",        "Overtime policy",       "Data protection notice",
                               "Travel expenses policy",          "Health and safety rules"};

std::string iso(const QDateTime &at) { return at.isValid() ? at.toString(Qt::ISODate).toStdString() : std::string(); }

Json orNull(const std::string &text) { return text.empty() ? Json() : Json(text); }

std::string plainBody(const Agreement &agreement) {
    return "<h2>" + agreement.title + "</h2><p>Version " + agreement.version +
           ".</p><p>This agreement sets out what Harbour Trading and you agree to. Read it in full before you sign."
           "</p><ol><li>Both parties keep to the terms below.</li><li>Either party may ask for a copy at any time.</li></ol>";
}

// Agreement 4, which a final warning waits on: a relative link and three images, of which only
// the workspace's own may be loaded.
std::string bodyWithImages() {
    return std::string("<h2>Final warning: legal acknowledgement</h2>"
                       "<p><img src=\"") +
           agreement_routes::kImagePath +
           "\" alt=\"Company seal\" width=\"96\" height=\"96\"></p>"
           "<p>I confirm that I received the final warning for sharing customer data outside the approved "
           "channel, and that I understand the consequences of a further breach.</p>"
           "<p>Read the <a href=\"/help/information-security\">information security policy</a> before you sign.</p>"
           "<p><img src=\"" +
           agreement_routes::kOutsideImage + "\" alt=\"Outside image\"></p><p><img src=\"" + agreement_routes::kFileImage +
           "\" alt=\"Local file\"></p>"
           "<table border=\"1\"><tr><th>Issued by</th><td>People team</td></tr>"
           "<tr><th>Valid for</th><td>24 months</td></tr></table>";
}

// About 1 MB of numbered clauses.
std::string largeBody() {
    std::string body = "<h2>Group policy handbook</h2>";
    for (int clause = 1; body.size() < 1024 * 1024; ++clause) {
        body += "<h3>Clause " + std::to_string(clause) +
                "</h3><p>Employees follow the procedures of this clause in every office of the group. Where a "
                "local rule is stricter, the local rule applies, and the manager records the difference.</p>";
    }
    return body;
}

QByteArray sealPng() {
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int dx = x - 48, dy = y - 48, distance = dx * dx + dy * dy;
            if (distance < 46 * 46) image.setPixelColor(x, y, distance > 40 * 40 ? QColor(0x8a, 0x1c, 0x1c) : QColor(0xc6, 0x3b, 0x2f));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Agreements {
    bool large = false;
    bool seeded = false;
    // Newest first.
    std::vector<int64_t> order;
    std::map<int64_t, Agreement> byId;
    std::map<QString, QByteArray> images;
    employee_writes::Replies replies;

    Agreements &ready() {
        if (seeded) return *this;
        seeded = true;
        const QDateTime today = QDateTime(QDate::currentDate(), QTime(9, 0), Qt::UTC);
        for (int64_t id = agreement_routes::kCount; id >= 1; --id) {
            Agreement agreement;
            agreement.id = id;
            agreement.title = kTitles[size_t(id - 1) % std::size(kTitles)];
            agreement.version = std::to_string(1 + id / 8) + "." + std::to_string(id % 3);
            agreement.issued = today.addDays(-7 * (agreement_routes::kCount - id) - 2);
            agreement.canSign = id % 3 == 0 || id == agreement_routes::kWithImages;
            if (id == agreement_routes::kWithImages) {
                agreement.title = "Final warning acknowledgement";
                agreement.body = bodyWithImages();
            }
            if (!agreement.canSign) {
                agreement.signedName = "Demo User";
                agreement.signedAt = agreement.issued.addDays(1).addSecs(3600);
            }
            add(std::move(agreement));
        }
        images[QStringLiteral("%1/seal.png").arg(agreement_routes::kWithImages)] = sealPng();
        if (large) {
            const QDateTime oldest = today.addDays(-7 * agreement_routes::kCount);
            Agreement handbook;
            handbook.id = agreement_routes::kLargeBody;
            handbook.title = "Group policy handbook";
            handbook.version = "7.0";
            handbook.issued = oldest;
            handbook.body = largeBody();
            handbook.canSign = true;
            add(std::move(handbook));
            for (int i = 0; i < agreement_routes::kLargeCount; ++i) {
                const int64_t id = agreement_routes::kLargeFirst + i;
                Agreement archived;
                archived.id = id;
                archived.title = std::string(kTitles[size_t(i) % std::size(kTitles)]) + " (archive " + std::to_string(i + 1) + ")";
                archived.version = "1.0";
                archived.issued = oldest.addSecs(-3600 * (i + 1));
                archived.canSign = i % 5 == 0;
                if (!archived.canSign) {
                    archived.signedName = "Demo User";
                    archived.signedAt = archived.issued.addDays(1);
                }
                add(std::move(archived));
            }
        }
        return *this;
    }

    void add(Agreement agreement) {
        order.push_back(agreement.id);
        byId.emplace(agreement.id, std::move(agreement));
    }

    Agreement *find(int64_t userId, int64_t id) {
        if (userId != kDemo) return nullptr;
        const auto found = ready().byId.find(id);
        return found == byId.end() ? nullptr : &found->second;
    }
};

Json rowOf(const Agreement &agreement) {
    return {{"id", agreement.id},
            {"title", agreement.title},
            {"version", agreement.version},
            {"issued_at", iso(agreement.issued)},
            {"can_sign", agreement.canSign},
            {"signed_at", orNull(iso(agreement.signedAt))}};
}

Json recordOf(const Agreement &agreement) {
    return {{"agreement",
             {{"id", agreement.id},
              {"revision", agreement.revision},
              {"body_html", agreement.body.empty() ? plainBody(agreement) : agreement.body},
              {"title", agreement.title},
              {"version", agreement.version},
              {"issued_at", iso(agreement.issued)},
              {"can_sign", agreement.canSign},
              {"signed_name", orNull(agreement.signedName)},
              {"signed_at", orNull(iso(agreement.signedAt))}}}};
}

FakeReply notFound() { return refusal(404, "not_found", "This agreement was not found."); }

int64_t idOf(const FakeRequest &request) {
    return api::tryParseInteger(request.path.section(QLatin1Char('/'), 5, 5).toStdString()).value_or(0);
}

FakeReply sign(Agreements &agreements, int64_t userId, int64_t id, const Json &body) {
    Agreement *agreement = agreements.find(userId, id);
    if (!agreement) return notFound();
    if (!agreement->canSign) return refusal(409, "already_signed", "This agreement has already been signed.");
    const JsonValues sent(body);
    if (sent.text("revision") != QString::fromStdString(agreement->revision))
        return refusal(409, "revision_changed", "This agreement has changed. Review the current version before signing.");
    const QString name = sent.text("typed_name").trimmed();
    if (name.size() < 2 || name.size() > 255) return refusal(422, "invalid_name", "Enter your full name to sign.");
    if (sent.value("accepted") != Json(true)) return refusal(422, "not_accepted", "Confirm that you agree before signing.");
    agreement->canSign = false;
    agreement->signedName = name.toStdString();
    agreement->signedAt = QDateTime::currentDateTimeUtc();
    return FakeReply::json(recordOf(*agreement));
}

} // namespace

namespace agreement_routes {

void install(FakeWorkspaceServer &server, TestWorkspace &workspace, bool large) {
    auto agreements = std::make_shared<Agreements>();
    agreements->large = large;
    TestWorkspace *routes = &workspace;

    server.route("GET", "/api/v1/me/agreements", [agreements, routes](const FakeRequest &request) {
        const employee_writes::Caller caller = employee_writes::callerOf(*routes, request);
        if (caller.refused) return *caller.refused;
        const int64_t page = std::max<int64_t>(1, api::tryParseInteger(request.queryItem(QStringLiteral("page")).toStdString()).value_or(1));
        Json rows = Json::array();
        bool more = false;
        if (caller.id == kDemo) {
            const std::vector<int64_t> &order = agreements->ready().order;
            const size_t from = size_t(std::min<int64_t>(int64_t(order.size()), (page - 1) * kPageSize));
            const size_t to = std::min(order.size(), from + size_t(kPageSize));
            for (size_t at = from; at < to; ++at) rows.push_back(rowOf(agreements->byId.at(order[at])));
            more = to < order.size();
        }
        return FakeReply::json({{"agreements", std::move(rows)}, {"has_more", more}});
    });
    server.route("GET", "/api/v1/me/agreements/*", [agreements, routes](const FakeRequest &request) {
        const employee_writes::Caller caller = employee_writes::callerOf(*routes, request);
        if (caller.refused) return *caller.refused;
        const Agreement *agreement = agreements->find(caller.id, idOf(request));
        return agreement ? FakeReply::json(recordOf(*agreement)) : notFound();
    });
    // The body's own images, with the token like every other workspace request.
    server.route("GET", "/api/v1/me/agreements/*/images/*", [agreements, routes](const FakeRequest &request) {
        const employee_writes::Caller caller = employee_writes::callerOf(*routes, request);
        if (caller.refused) return *caller.refused;
        if (!agreements->find(caller.id, idOf(request))) return notFound();
        const auto image = agreements->images.find(request.path.section(QLatin1Char('/'), 5, 5) + QLatin1Char('/') +
                                                   request.path.section(QLatin1Char('/'), 7, 7));
        if (image == agreements->images.end()) return notFound();
        return FakeReply::text(image->second, 200, "image/png");
    });
    server.route("POST", "/api/v1/me/agreements/*/sign", [agreements, routes](const FakeRequest &request) {
        const employee_writes::Caller caller = employee_writes::callerOf(*routes, request);
        if (caller.refused) return *caller.refused;
        return employee_writes::once(agreements->replies, *routes, request, caller.id,
                                     [&] { return sign(*agreements, caller.id, idOf(request), request.json); });
    });
}

} // namespace agreement_routes

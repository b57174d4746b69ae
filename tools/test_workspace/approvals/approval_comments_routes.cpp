/*
 * Keeps the discussions of two seeded requests in memory, takes new comments for them and adds
 * them to the request records. install gives the POST route and the returned extension the same
 * shared state, so an accepted comment appears the next time a record is built. A post passes the
 * check for a repeated request, then the lookup by type and id, then the checks of role and
 * content. What a user sees depends on whether that user is among the approvers.
 */
#include "approval_comments_routes.h"

#include "approval_replies.h"

#include "core/base/api.h"
#include "core/base/text_rules.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QUrl>
#include <map>
#include <memory>
#include <set>

namespace {

// Filled by position in seed and post, so the order of the fields matters: the two flags come last
// and stay false when left out.
struct Comment {
    std::string author; // user name
    std::string visibility;
    std::string body;
    std::string createdAt;
    bool edited = false;
    bool deleted = false;
};

// People are held by user name; someone who is neither the requester nor an approver cannot post.
struct Discussion {
    std::string requester;
    std::set<std::string> approvers;
    std::vector<Comment> comments;
};

// The key is the type together with the id, so equal ids of different types stay apart. Nothing
// adds entries after seed, so other requests take no comments.
struct Discussions {
    std::map<std::pair<std::string, int64_t>, Discussion> byRequest;
    ApprovalReplies replies;
};

// Every name but "demo" is shown as Sam Rivera, which fits because only demo and sam take part.
std::string shownName(const std::string &user) { return user == "demo" ? "Demo User" : "Sam Rivera"; }

// Counted back from the moment of seeding, so the discussions look recent whenever the workspace
// is started.
std::string hoursAgo(int hours) {
    return QDateTime::currentDateTimeUtc().addSecs(-hours * 3600).toString(Qt::ISODate).toStdString();
}

void seed(Discussions &all) {
    // Covers the special cases: the second comment is approvers-only and edited, the third
    // deleted. Demo sees all three, sam only his own two.
    all.byRequest[{"increment", 18}] = {
        .requester = "sam",
        .approvers = {"demo"},
        .comments = {{"sam", "everyone", "The new scope started in March; the review notes are attached to the proposal.", hoursAgo(30)},
                     {"demo", "approvers_only", "Within the band for the role. Checking the budget line before I approve.",
                      hoursAgo(20), true},
                     {"sam", "everyone", "", hoursAgo(10), false, true}}};
    all.byRequest[{"increment", 303}] = {
        .requester = "demo",
        .approvers = {"sam"},
        .comments = {{"demo", "everyone", "Happy to walk through the figures if that helps.", hoursAgo(26)},
                     {"sam", "everyone", "Thanks. Could you add the delivery numbers of the last quarter to the proposal?",
                      hoursAgo(4)}}};
}

// Built anew for each reader because "mine" depends on who looks. A deleted comment stays in the
// list with its flag, but its body is sent empty.
Json asSeen(const Comment &comment, const std::string &user) {
    return {{"author", {{"name", shownName(comment.author)}, {"avatar_url", nullptr}}},
            {"mine", comment.author == user},
            {"visibility", comment.visibility},
            {"edited", comment.edited},
            {"deleted", comment.deleted},
            {"body", comment.deleted ? "" : comment.body},
            {"created_at", comment.createdAt}};
}

FakeReply refusal(const char *code, const char *message, int status) {
    return FakeReply::json({{"code", code}, {"message", message}}, status);
}

// The type and id of ".../approvals/<type>/<id>/comment", the type decoded.
std::optional<std::pair<std::string, int64_t>> requestOf(const QString &path) {
    // The leading slash makes part 0 empty, so "/api/v1/approvals/increment/18/comment" gives 7
    // parts with the type at 4 and the id at 5.
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 7) return std::nullopt;
    const auto id = api::tryParseInteger(parts[5].toStdString());
    if (!id) return std::nullopt;
    // Decoded only after the split, so an encoded slash inside the type cannot move the parts.
    return std::pair{QUrl::fromPercentEncoding(parts[4].toUtf8()).toStdString(), *id};
}

// The role is checked before the content, so an outsider gets 403 whatever the body holds.
FakeReply post(Discussion &discussion, const Json &body, const std::string &user) {
    const bool approver = discussion.approvers.count(user) > 0;
    if (!approver && discussion.requester != user) return refusal("forbidden", "You cannot comment on this request.", 403);
    // Trimmed first: a comment of spaces counts as empty, and the length limit applies to the text
    // that is stored.
    const QString text = JsonValues(body).text("body").trimmed();
    if (text.isEmpty()) return refusal("body_required", "Write a comment first.", 422);
    // Counts code points, not UTF-16 units, so an emoji outside the basic plane counts once and
    // not twice. Exactly 4000 still passes.
    if (text_rules::codePoints(text) > 4000) return refusal("body_too_long", "A comment has at most 4000 characters.", 422);
    const std::string visibility = JsonValues(body).textUtf8("visibility", "everyone");
    if (visibility != "everyone" && visibility != "approvers_only")
        return refusal("invalid_visibility", "Choose who can see the comment.", 422);
    if (visibility == "approvers_only" && !approver)
        return refusal("forbidden", "Only approvers can post approvers-only comments.", 403);
    discussion.comments.push_back({user, visibility, text.toStdString(), QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()});
    return FakeReply::json({{"comment", asSeen(discussion.comments.back(), user)}});
}

} // namespace

namespace approval_comments_routes {

approvals_routes::RecordExtension install(FakeWorkspaceServer &server, const TestWorkspace &workspace) {
    auto all = std::make_shared<Discussions>();
    seed(*all);
    const TestWorkspace *routes = &workspace;

    server.route("POST", "/api/v1/approvals/*/*/comment", [all, routes](const FakeRequest &request) {
        const Json user = routes->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        const std::string name = user["username"].get<std::string>();
        // Comes before the lookup and the checks, since running post a second time would append
        // the comment again.
        if (std::optional<FakeReply> again = all->replies.repeated(name, request)) return *again;
        const auto key = requestOf(request.path);
        // A path that cannot be read and an unknown request both end up as end(), so one test
        // answers both with 404.
        const auto found = key ? all->byRequest.find(*key) : all->byRequest.end();
        if (found == all->byRequest.end()) return refusal("not_found", "This request takes no comments.", 404);
        const FakeReply reply = post(found->second, request.json, name);
        // The refusals that post returns are handed over here as well; the 404 above is not.
        all->replies.keep(name, request, reply);
        return reply;
    });

    return [all](Json &item, const std::string &user) {
        // A record without a type or id looks up an empty type with id 0, which matches nothing,
        // and is left unchanged.
        const auto found = all->byRequest.find({item.value("type", std::string()), item.value("id", int64_t(0))});
        if (found == all->byRequest.end()) return;
        const Discussion &discussion = found->second;
        const bool approver = discussion.approvers.count(user) > 0;
        Json comments = Json::array();
        for (const Comment &comment : discussion.comments) {
            // Left out entirely instead of blanked, so the requester cannot tell that such a
            // comment exists.
            if (comment.visibility == "approvers_only" && !approver) continue;
            comments.push_back(asSeen(comment, user));
        }
        item["comments"] = std::move(comments);
        item["can_comment"] = approver || discussion.requester == user;
        item["can_comment_internal"] = approver;
    };
}

} // namespace approval_comments_routes

/*
 * Serves the self-review form of an appraisal and takes its saves. Both routes pass the caller
 * through the gate check, read the appraisal id from the path and fetch the form from one shared
 * Reviews object. A form is built from the appraisal record at its first request, whether that is
 * a read or a save, and from then on the cached copy is what gets answered and changed. A save
 * runs its checks before its first write, then gives the form a new revision. Submitting also
 * writes back to the appraisal record, so that the record and the form agree that the review is
 * closed.
 */
#include "self_review_routes.h"

#include "employee_writes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QDateTime>
#include <algorithm>

using employee_writes::refusal;

namespace {

Json option(const char *value, const char *label) { return {{"value", value}, {"label", label}}; }

// The operand keeps its JSON type: this form passes true, the string "0", the number 5, and null
// for "is_filled", which compares with nothing.
Json condition(const char *field, const char *op, Json value) {
    return {{"field_key", field}, {"operator", op}, {"value", std::move(value)}};
}

Json rule(const char *match, Json conditions) { return {{"match", match}, {"conditions", std::move(conditions)}}; }

// A question without conditions still gets a rule, "all" over an empty list, and one without
// choices an empty options array, so each field has the same shape.
Json question(const char *key, const char *type, const char *label, int64_t section, bool required = false,
              Json options = Json::array(), Json conditions = nullptr, const char *help = "") {
    return {{"key", key},
            {"type", type},
            {"label", label},
            {"required", required},
            {"options", std::move(options)},
            {"help_text", help},
            {"section_id", section},
            {"conditions", conditions.is_null() ? rule("all", Json::array()) : std::move(conditions)}};
}

// UTC in ISO form, which Qt ends with a "Z".
std::string now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString(); }

// The form of one appraisal, as it stands before the employee answers.
Json formOf(const Json &appraisal, bool open) {
    const JsonValues read(appraisal);
    // Every question is sent together with its conditions; nothing here evaluates them. A
    // condition names another question by its key, and the section numbers 1 to 3 are the ids
    // listed under "sections" below, so renaming a key or renumbering a section means changing
    // both places.
    const Json fields = Json::array({
        question("summary", "textarea", "Summarise your main achievements this period", 1, true, Json::array(), nullptr,
                 "Two or three highlights are enough."),
        question("proudest_project", "text", "Which piece of work are you proudest of?", 1),
        question("projects_led", "number", "How many projects did you lead?", 1),
        question("led_large_project", "checkbox", "I led a project with more than five people", 1),
        // Shown once the box above is ticked.
        question("large_project_name", "text", "Name the largest project you led", 1, true, Json::array(),
                 rule("all", Json::array({condition("led_large_project", "equals", true)}))),
        // Shown only for a large project and at least one project led.
        question("team_size", "number", "How many people were in that team?", 1, false, Json::array(),
                 rule("all", Json::array({condition("led_large_project", "equals", true),
                                          condition("projects_led", "greater_than", "0")}))),
        question("last_training", "date", "When did you last complete a training course?", 2),
        question("training_name", "text", "Which course was it?", 2, false, Json::array(),
                 rule("all", Json::array({condition("last_training", "is_filled", nullptr)}))),
        question("focus_area", "select", "Which area do you want to grow in next?", 2, true,
                 Json::array({option("leadership", "Leadership"), option("technical", "Technical skills"),
                              option("communication", "Communication"), option("other", "Something else")})),
        question("focus_other", "text", "Describe the area you have in mind", 2, true, Json::array(),
                 rule("all", Json::array({condition("focus_area", "equals", "other")}))),
        question("support", "multi_select", "What support would help you?", 2, false,
                 Json::array({option("mentoring", "Mentoring"), option("course", "A course"),
                              option("conference", "A conference"), option("time", "Time set aside")})),
        // Either growth area that usually needs a plan.
        question("growth_plan", "textarea", "How do you plan to grow there?", 2, false, Json::array(),
                 rule("any", Json::array({condition("focus_area", "equals", "leadership"),
                                          condition("focus_area", "equals", "technical")}))),
        question("overall_rating", "rating", "How would you rate your performance overall?", 3, true, Json::array(), nullptr,
                 "1 is the lowest, 5 the highest."),
        // Hidden once the top rating is given.
        question("raise_rating", "textarea", "What would have raised your rating?", 3, false, Json::array(),
                 rule("all", Json::array({condition("overall_rating", "not_equals", 5)}))),
        question("teamwork_rating", "rating", "How well did you work with your team?", 3),
    });
    // Each form starts at revision "1", held as text. The cycle is copied as it stands, so a null
    // stays null, and a missing one becomes null too.
    Json review = {
        {"id", read.number("id")},
        {"revision", "1"},
        {"can_edit", open},
        {"cycle", appraisal.contains("cycle") ? appraisal["cycle"] : Json()},
        {"template", read.textUtf8("template")},
        {"number", read.textUtf8("number")},
        {"submitted_at", nullptr},
        {"fields", fields},
        {"sections", Json::array({{{"id", 1}, {"name", "Achievements"}, {"description", "What you delivered this period."}},
                                  {{"id", 2}, {"name", "Growth"}, {"description", "Where you want to go next."}},
                                  {{"id", 3}, {"name", "Ratings"}, {"description", ""}}})},
        {"answers", Json::object()},
        {"goals", Json::array({{{"id", self_review_routes::kFirstGoal},
                                {"title", "Cut the month-end close to three days"},
                                {"description", "Automate the bank reconciliations and the accrual journals."},
                                {"self_status", nullptr},
                                {"self_comment", ""}},
                               {{"id", self_review_routes::kSecondGoal},
                                {"title", "Mentor a new team member"},
                                {"description", ""},
                                {"self_status", "in_progress"},
                                {"self_comment", "Weekly sessions since March."}}})},
        {"goal_statuses", Json::array({"not_started", "in_progress", "completed", "at_risk"})},
        {"scale", {{"min", 1},
                   {"max", 5},
                   {"bands", Json::array({{{"min", 1}, {"max", 2}, {"label", "Below expectations"}},
                                          {{"min", 3}, {"max", 3}, {"label", "Meets expectations"}},
                                          {{"min", 4}, {"max", 5}, {"label", "Exceeds expectations"}}})}}},
    };
    if (!open) {
        // The closed review was submitted before the window closed.
        review["submitted_at"] = QDateTime::currentDateTimeUtc().addDays(-40).toString(Qt::ISODate).toStdString();
        // These answer each required question whose condition holds: "communication" leaves
        // focus_other hidden, and with led_large_project unanswered large_project_name is hidden
        // too. The rating 4 lies in the band 4 to 5, "Exceeds expectations".
        review["answers"] = {{"summary", "Closed the books on time every month."},
                             {"focus_area", "communication"},
                             {"support", Json::array({"mentoring"})},
                             {"overall_rating", 4}};
        // Index 0 is kFirstGoal, by the order of the goals array above; the second goal keeps its
        // "in_progress".
        review["goals"][0]["self_status"] = "completed";
    }
    return review;
}

// The state behind both routes. The pointers that form() returns stay good while other forms are
// added, because std::map does not move its entries.
struct Reviews {
    std::shared_ptr<staff_records::Store> records;
    // Each user's forms by appraisal id, made at their first request.
    std::map<std::pair<int64_t, int64_t>, Json> forms;
    // Handed to employee_writes::once with each POST, for the saves of all users and appraisals
    // together.
    employee_writes::Replies replies;
    // One counter for all forms, so a form's revisions may skip numbers: if one form's first save
    // takes 2, another form's first save goes from 1 to 3. Revisions are compared for equality
    // alone, so the gaps do no harm.
    int64_t revisions = 1;

    // The appraisal's form; null when the user has no such appraisal with a self-review.
    Json *form(int64_t userId, int64_t appraisalId) {
        // A form that exists is returned without looking at the appraisal again, so a later change
        // to the appraisal's flags does not reach it. That is why save() has to set "can_edit"
        // itself on submit.
        const auto made = forms.find({userId, appraisalId});
        if (made != forms.end()) return &made->second;
        // An unknown appraisal and one without a self-review both end as null. Appraisal 72 is the
        // second kind: its "self_review_open" is true, yet "self_review_available" is false, so it
        // gets no form.
        Json *appraisal = appraisalOf(userId, appraisalId);
        if (!appraisal || !JsonValues(*appraisal).flag("self_review_available")) return nullptr;
        return &forms.emplace(std::pair{userId, appraisalId}, formOf(*appraisal, JsonValues(*appraisal).flag("self_review_open")))
                    .first->second;
    }

    // Goes through ready(), so a self-review request may be the one that seeds the store. It looks
    // up with find and contains, not with [], which would add an empty entry for a user who has
    // none. The pointer leads into the store's own array, so writing through it changes the record
    // itself.
    Json *appraisalOf(int64_t userId, int64_t appraisalId) {
        staff_records::Store &store = records->ready();
        const auto document = store.documents.find(userId);
        if (document == store.documents.end() || !document->second.contains("appraisals")) return nullptr;
        for (Json &appraisal : document->second["appraisals"]) {
            if (JsonValues(appraisal).number("id") == appraisalId) return &appraisal;
        }
        return nullptr;
    }
};

FakeReply notFound() { return refusal(404, "not_found", "This self-review was not found."); }

// Null and "" count as offered, since they clear a goal's status. Otherwise the value must be in
// the list: "completed" passes, "done" does not.
bool offered(const Json &statuses, const Json &status) {
    if (status.is_null() || status == Json("")) return true;
    return statuses.is_array() && std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

// The checks run in the order 404, 403, 409, 422 and all come before the first write, so a refused
// save leaves the form as it was. Answers are replaced as a whole, while goals are merged: a saved
// answer that is not sent again is gone, but a goal that is not sent keeps its values.
FakeReply save(Reviews &reviews, int64_t userId, int64_t appraisalId, const Json &body) {
    Json *form = reviews.form(userId, appraisalId);
    if (!form) return notFound();
    Json &review = *form;
    // Comes before the revision check, so a stale save of a closed review is told that it is
    // closed, not that it conflicts.
    if (!JsonValues(review).flag("can_edit"))
        return refusal(403, "review_closed", "The review window is closed. This self-review can no longer be changed.");
    const JsonValues sent(body);
    // Two clients that loaded revision "1" cannot overwrite each other: the first save moves the
    // form on to, say, "2", and the second, still sending "1", gets the 409.
    if (sent.text("revision") != JsonValues(review).text("revision"))
        return refusal(409, "revision_conflict", "This self-review was changed elsewhere. Reload it to see the current version.");
    const Json &answers = sent.value("answers");
    const Json &goals = sent.value("goals");
    if (!answers.is_object() || !(goals.is_object() || goals.is_null()))
        return refusal(422, "invalid_review", "The answers and goals must each be a map.");
    if (goals.is_object()) {
        // Every entry is checked before any goal is changed, also those whose id the form does not
        // have; the latter are then passed over when writing.
        for (const auto &[id, entry] : goals.items()) {
            if (!entry.is_object() || !offered(review["goal_statuses"], JsonValues(entry).value("self_status")))
                return refusal(422, "invalid_goal_status", "Choose one of the offered statuses for each goal.");
        }
    }
    // Answers of questions the form has are kept, hidden ones too; others are dropped.
    Json kept = Json::object();
    // Walks the form's questions instead of the sent keys, which is what drops unknown ones.
    for (const Json &field : review["fields"]) {
        const std::string key = JsonValues(field).textUtf8("key");
        if (answers.contains(key)) kept[key] = answers[key];
    }
    review["answers"] = std::move(kept);
    if (goals.is_object()) {
        for (Json &goal : review["goals"]) {
            // JSON object keys are text, so goal 501 is looked up as "501".
            const std::string id = std::to_string(JsonValues(goal).number("id"));
            if (!goals.contains(id)) continue;
            const JsonValues entry(goals[id]);
            // Asking whether the key was sent tells a missing status, which leaves the goal alone,
            // from a null one, which clears it.
            if (goals[id].contains("self_status")) goal["self_status"] = entry.value("self_status");
            if (goals[id].contains("self_comment")) goal["self_comment"] = entry.textUtf8("self_comment");
        }
    }
    // The counter is raised before it is read, so the first save of all gives "2" and never the
    // "1" that an unsaved form carries.
    review["revision"] = std::to_string(++reviews.revisions);
    if (sent.flag("submit")) {
        review["submitted_at"] = now();
        review["can_edit"] = false;
        // The form above already refuses further saves; this brings the appraisal record in step.
        if (Json *appraisal = reviews.appraisalOf(userId, appraisalId)) (*appraisal)["self_review_open"] = false;
    }
    // The whole form goes back, with the revision that the client must send with its next save.
    return FakeReply::json({{"review", review}});
}

} // namespace

namespace self_review_routes {

// Both handlers share ownership of the Reviews object, so it lives as long as they do. The
// workspace is held by plain pointer and must outlive the routes.
void install(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<staff_records::Store> records) {
    auto reviews = std::make_shared<Reviews>();
    reviews->records = std::move(records);
    TestWorkspace *routes = &workspace;
    // The path begins with a slash, so section 0 is empty and in
    // "/api/v1/me/appraisals/7/self-review" section 5 is "7". Text that is no integer becomes 0,
    // an id that no seeded appraisal has, and ends as a 404.
    const auto appraisalOf = [](const FakeRequest &request) {
        return api::tryParseInteger(request.path.section(QLatin1Char('/'), 5, 5).toStdString()).value_or(0);
    };
    server.route("GET", "/api/v1/me/appraisals/*/self-review", [reviews, routes, appraisalOf](const FakeRequest &request) {
        const employee_writes::Caller caller = employee_writes::callerOf(*routes, request, "view-appraisals-self");
        if (caller.refused) return *caller.refused;
        const Json *form = reviews->form(caller.id, appraisalOf(request));
        return form ? FakeReply::json({{"review", *form}}) : notFound();
    });
    server.route("POST", "/api/v1/me/appraisals/*/self-review", [reviews, routes, appraisalOf](const FakeRequest &request) {
        const employee_writes::Caller caller = employee_writes::callerOf(*routes, request, "view-appraisals-self");
        if (caller.refused) return *caller.refused;
        // The save is passed as a function, so that once() decides whether it runs. It captures
        // locals by reference and therefore must run before this handler returns.
        return employee_writes::once(reviews->replies, *routes, request, caller.id,
                                     [&] { return save(*reviews, caller.id, appraisalOf(request), request.json); });
    });
}

} // namespace self_review_routes

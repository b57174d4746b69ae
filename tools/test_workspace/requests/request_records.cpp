/*
 * Holds the employee's requests and profile changes in memory, together with the form definitions
 * and people lists they refer to. The first ready() fills the store through seed(), which builds
 * records with one maker per area; later lookups go through find() and findChange(), which also
 * check the owner. Because seeding reads the store's large flag, that has to be set before the
 * first ready(). Records marked as linked take status and ladder from the approvals side when
 * shown() is asked for them. Seeded answers, custom fields and type lists share keys and ids, so
 * they must change together.
 */
#include "request_records.h"

#include "request_routes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>
#include <algorithm>

namespace request_records {

namespace {

// Takes fractions of a day: 0.5 goes back 43,200 seconds. The result is UTC in ISO form.
std::string daysAgo(double days) {
    return QDateTime::currentDateTimeUtc().addSecs(-int64_t(days * 86400)).toString(Qt::ISODate).toStdString();
}

// A level without a decision time carries an explicit null, so the key is there in either case.
Json level(int64_t number, const char *name, const char *status, const std::string &decidedAt = {}) {
    return {{"level", number}, {"name", name}, {"status", status},
            {"decided_at", decidedAt.empty() ? Json(nullptr) : Json(decidedAt)}};
}

// The two-level ladder of a request in the given status, decided `age` days ago.
Json ladderFor(const std::string &status, double age) {
    // Fractions of the age keep the decisions after the submission and in order: for a request
    // submitted 10 days ago, level one decided 6 days ago and level two 3 days ago.
    const std::string first = daysAgo(age * 0.6);
    const std::string second = daysAgo(age * 0.3);
    // A draft has not been sent to anyone, so its ladder is an empty array and not null.
    if (status == "draft") return Json::array();
    if (status == "submitted" || status == "pending_l1")
        return {level(1, "Sam Rivera", "current"), level(2, "HR Desk", "waiting")};
    if (status == "pending_l2") return {level(1, "Sam Rivera", "approved", first), level(2, "HR Desk", "current")};
    if (status == "rejected") return {level(1, "Sam Rivera", "approved", first), level(2, "HR Desk", "rejected", second)};
    // The first level carries the request's own status, cancelled or withdrawn, and no decision
    // time.
    if (status == "cancelled" || status == "withdrawn")
        return {level(1, "Sam Rivera", status.c_str()), level(2, "HR Desk", "waiting")};
    // pending_finalize, approved, completed, reviewed: both levels approved.
    return {level(1, "Sam Rivera", "approved", first), level(2, "HR Desk", "approved", second)};
}

// The English locale is fixed so that the text doesn't depend on the machine: 7900 gives "RM
// 7,900.00".
std::string money(double amount) { return "RM " + QLocale(QLocale::English).toString(amount, 'f', 2).toStdString(); }

// An area other than increment and bonus gets the manpower prefix.
const char *prefixOf(const std::string &area) {
    if (area == "increment") return "INC-";
    if (area == "bonus") return "BN-";
    return "MP-";
}

// Pads the id to at least four digits: bonus 42 is "BN-0042". Longer ids are not cut.
std::string numberOf(const std::string &area, int64_t id) {
    return prefixOf(area) + QStringLiteral("%1").arg(id, 4, 10, QLatin1Char('0')).toStdString();
}

// Builds one increment whose figures follow from the variant. Variant 4 has a current salary of
// 6200 + 400 = 6600 and a proposed one of 6600 + 300 + 200 = 7100. It is created a day before it
// is submitted, and a draft has an empty submission time. The ladder is left to the caller.
Request increment(int64_t id, const std::string &status, double age, int variant) {
    const int current = 6200 + 100 * (variant % 9);
    const int proposed = current + 300 + 50 * (variant % 5);
    Request made{.id = id, .area = "increment", .number = numberOf("increment", id), .status = status,
                 .title = variant % 3 == 2 ? "Promotion adjustment" : "Salary review", .subject = "Demo User",
                 .total = money(proposed), .createdAt = daysAgo(age + 1),
                 .submittedAt = status == "draft" ? std::string() : daysAgo(age)};
    // Uses the same test as the title above, so title, form id and form name agree. Every third
    // variant is a promotion.
    const int form = variant % 3 == 2 ? 2 : 1;
    made.data = {{"user_id", 1}, {"subject_name", "Demo User"}, {"increment_form_id", form},
                 {"form_name", form == 1 ? "Yearly review 2026" : "Promotion adjustment"}};
    made.answers = {{"current_salary", std::to_string(current)}, {"proposed_salary", std::to_string(proposed)},
                    {"effective_date", "2027-01-01"}};
    // The extra answer has to belong to the chosen form: customFields() asks "reason" on form 1
    // and "new_title" on form 2.
    if (form == 1) made.answers["reason"] = "Took over the release train in the second half of the year.";
    else made.answers["new_title"] = "Senior engineer";
    return made;
}

// Odd variants are retention bonuses, even ones project delivery. Variant 3 awards 800 + 600 =
// 1400. The single payment below covers the whole award, so the schedule leaves nothing open.
Request bonus(int64_t id, const std::string &status, double age, int variant) {
    const int amount = 800 + 200 * (variant % 7);
    const bool retention = variant % 2 == 1;
    Request made{.id = id, .area = "bonus", .number = numberOf("bonus", id), .status = status,
                 .title = retention ? "Retention" : "Project delivery", .subject = "Sam Rivera",
                 .total = money(amount), .createdAt = daysAgo(age + 1),
                 .submittedAt = status == "draft" ? std::string() : daysAgo(age)};
    // Just the completed status shows its payment as already applied.
    const bool paid = status == "completed";
    made.data = {{"bonus_request_type_id", retention ? 2 : 1},
                 {"notes", "For the onboarding release."},
                 {"items", Json::array({{{"user_id", 2}, {"name", "Sam Rivera"}, {"currency", "MYR"},
                                         {"amount", std::to_string(amount) + ".00"}, {"formatted_amount", money(amount)},
                                         {"notes", ""}, {"expense_account_id", nullptr},
                                         {"disbursements", Json::array({{{"scheduled_date", "2027-01-15"},
                                                                         {"amount", std::to_string(amount) + ".00"},
                                                                         {"descriptor", "January payroll"},
                                                                         {"applied", paid}}})}}})}};
    // The keys must be those customFields() lists for the type id set above, 2 for retention and 1
    // for project delivery.
    if (retention) made.answers = {{"retention_until", "2027-12-31"}};
    else made.answers = {{"project_name", "Onboarding release"}, {"delivered_on", "2026-11-20"}};
    return made;
}

// One parity test on the variant picks unit, business unit and rank, so ids and their labels stay
// paired. No total is set, as this area has no award to show.
Request manpower(int64_t id, const std::string &status, double age, int variant) {
    static const char *const titles[] = {"Backend engineer", "Support specialist", "Product designer", "Data analyst"};
    Request made{.id = id, .area = "manpower", .number = numberOf("manpower", id), .status = status,
                 .title = titles[variant % 4], .subject = variant % 2 ? "Operations" : "Engineering",
                 .createdAt = daysAgo(age + 1), .submittedAt = status == "draft" ? std::string() : daysAgo(age)};
    made.data = {{"manpower_request_type_id", 1},
                 {"title", titles[variant % 4]},
                 {"employment_type", "full_time"},
                 {"reporting_unit_id", variant % 2 ? 2 : 1},
                 {"reporting_unit", variant % 2 ? "Operations" : "Engineering"},
                 {"business_unit_id", variant % 2 ? 3 : 1},
                 {"business_unit", variant % 2 ? "Logistics" : "Platform"},
                 {"rank_id", variant % 2 ? 3 : 2},
                 {"rank", variant % 2 ? "Lead" : "Senior"},
                 {"headcount", std::to_string(1 + variant % 3)},
                 {"request_kind", "new_position"},
                 {"target_start_date", "2027-02-01"},
                 {"salary_currency_id", 1},
                 {"salary_currency", "MYR"},
                 {"salary_range_min", "6000"},
                 {"salary_range_max", "8000"},
                 {"justification", "The team doubled its customers this year."},
                 {"notes", ""}};
    // On odd variants the budget is not ticked; customFields() offers the note on the budget's
    // source under the condition that it is.
    made.answers = {{"budget_approved", variant % 2 == 0}, {"hiring_priority", "normal"}};
    return made;
}

// One field of a profile change. The reason defaults to null and is filled for rejected fields; a
// withdrawn photo or phone change may also pass null as its proposed value.
Json change(const char *key, const char *field, const char *status, Json current, Json proposed, Json reason = nullptr) {
    return {{"key", key}, {"field", field}, {"status", status}, {"current", std::move(current)},
            {"proposed", std::move(proposed)}, {"rejection_reason", std::move(reason)}};
}

Json payment(const char *date, const char *amount, const char *descriptor) {
    return {{"scheduled_date", date}, {"amount", amount}, {"descriptor", descriptor}, {"applied", false}};
}

// The name is looked up by id, so the user must be in people(); an unknown id would give an empty
// name. The amount stays text, which preserves its number of decimals.
Json recipient(int64_t userId, const char *currency, const char *amount, Json payments) {
    return {{"user_id", userId},
            {"name", personName(userId).toStdString()},
            {"currency", currency},
            {"amount", amount},
            {"formatted_amount", formattedAmount(currency, amount)},
            {"notes", ""},
            {"expense_account_id", nullptr},
            {"disbursements", std::move(payments)}};
}

// Demo's draft bonus 42 for three colleagues paid in ringgit, yen (no minor unit) and dinar (three
// decimals): the ringgit and dinar schedules add up to the award exactly, the yen leaves 50,000 to
// schedule. Every custom field is answered, and the proof of delivery is uploaded.
void seedTeamBonus(Store &store) {
    // Starts from an ordinary draft for the common fields and dates, then replaces its content.
    // Variant 0 is a project delivery, the type whose fields are answered below.
    Request team = bonus(42, "draft", 0.5, 0);
    team.number = "BN-0042";
    team.title = "Project delivery";
    team.data = {{"bonus_request_type_id", 1},
                 {"notes", "Harbour launch team, delivered a week early."},
                 {"items", Json::array({recipient(2, "MYR", "1200.30",
                                                  {payment("2027-01-15", "600.10", "January payroll"),
                                                   payment("2027-02-15", "600.20", "February payroll")}),
                                        recipient(5, "JPY", "150000", {payment("2027-01-25", "100000", "January payroll")}),
                                        recipient(6, "KWD", "250.750",
                                                  {payment("2027-01-31", "125.375", "January payroll"),
                                                   payment("2027-02-28", "125.375", "February payroll")})})}};
    team.subject = "Sam Rivera, Hana Sato, Yousef Al-Sabah";
    // Derived from the items, so it has to follow them: "RM 1,200.30 · JPY 150,000 · KWD 250.750".
    team.total = bonusTotal(team.data);
    // "client_site" belongs here because "delivery_mode" is "on_site"; with another mode the
    // form's condition would not ask for it.
    team.answers = {{"project_name", "Harbour launch"},
                    {"delivered_on", "2026-11-28"},
                    {"delivery_summary", "Cut the terminal over to the new booking system without a stop in operations."},
                    {"team_size", "6"},
                    {"contract_value", "48500.00"},
                    {"client_facing", true},
                    {"delivery_mode", "on_site"},
                    {"client_site", "Port Klang terminal"},
                    {"client_rating", "exceeded"},
                    {"skills_shown", Json::array({"leadership", "delivery"})}};
    const std::string proof = "proof of delivery";
    // The bytes go into the store's uploads under request id and field key, while the request
    // keeps just the name and link. The key must equal that of the file field in deliveryFields(),
    // spaces included.
    team.files[proof] =
        store.keepUpload(team.id, proof, QStringLiteral("harbour-sign-off.pdf"), QByteArrayLiteral("%PDF-1.4 Harbour launch sign-off"));
    store.add(std::move(team));
}

void seed(Store &store) {
    // Every status in each area, newest first; a rejected one gives its reason.
    const std::vector<std::string> statuses(std::begin(kStatuses), std::end(kStatuses));
    using Make = Request (*)(int64_t, const std::string &, double, int);
    // Ids of all areas share one map, so each area gets its own range: above 310, 410 and 510. The
    // single requests added later, 42, 303 and 304, lie below those.
    const std::pair<const char *, Make> areas[] = {{"increment", increment}, {"bonus", bonus}, {"manpower", manpower}};
    int64_t base = 310;
    for (const auto &[area, make] : areas) {
        int variant = 0;
        for (const std::string &status : statuses) {
            // Ages grow by four days per status: 3, 7, 11 and so on.
            const double age = 3 + variant * 4;
            // Ids fall while ages rise, so the highest id is the newest: the first status gets the
            // base plus the number of statuses, the last the base plus 1.
            Request request = make(base + int64_t(statuses.size()) - variant, status, age, variant);
            request.ladder = ladderFor(status, age);
            if (status == "rejected") request.rejectionReason = "The budget for this quarter is already committed.";
            // The loop already runs from newest to oldest, so ids are appended here. Store::add()
            // with its default would put each one in front and reverse the list.
            store.newestFirst[area].push_back(request.id);
            store.requests.emplace(request.id, std::move(request));
            ++variant;
        }
        base += 100;
    }
    // The two that sam decides in Approvals, newest of their areas.
    Request review = increment(303, "pending_l1", 2, 4);
    // Variant 4 would give 6600 and 7100; both answers and the total are replaced together so that
    // list and form show the same figures.
    review.title = "Salary review";
    review.answers["current_salary"] = "7400";
    review.answers["proposed_salary"] = "7900";
    review.total = money(7900);
    // Makes shown() take status and ladder from the approvals record, so a decision made there
    // appears here too. That is why no ladder is set on this request.
    review.linked = true;
    store.add(std::move(review));
    // At 1.5 days it is younger than the bonuses from the loop, which begin at 3 days, so adding
    // it in front keeps the order.
    Request release = bonus(304, "pending_l2", 1.5, 3);
    release.title = "Release bonus";
    release.linked = true;
    store.add(std::move(release));
    seedTeamBonus(store);
    if (store.large) {
        for (int i = 0; i < request_routes::kLargeCount; ++i) {
            // Each increment is 0.01 day, 864 seconds, older than the one before. The remainder
            // walks through the statuses and needs kStatuses to hold at least eleven entries.
            Request generated = increment(100000 + i, kStatuses[i % 11], 50 + i * 0.01, i);
            generated.number = "INC-" + std::to_string(100000 + i);
            generated.title = "Generated review " + std::to_string(i + 1);
            generated.ladder = ladderFor(generated.status, 50);
            // Appending keeps these older records at the end of the list and spares moving all
            // earlier ids on each insertion.
            store.add(std::move(generated), false);
        }
    }

    // These keys must match the ones profileFields() asks for. The values agree with the changes
    // below: phone, address and marital status are those approved in change 22, and the birth date
    // is the one left standing when change 21 was rejected.
    store.profiles[1] = {{"full_name", "Demo User"},
                         {"phone", "+60 12-345 6789"},
                         {"personal_email", "demo.home@example.test"},
                         {"address", "12 Jalan Ampang, Kuala Lumpur"},
                         {"marital_status", "single"},
                         {"date_of_birth", "1990-04-12"},
                         {"emergency_contact", ""},
                         {"profile_picture", nullptr}};
    // Listed newest first, from half a day to 90 days old. The "reviewed" change shows a mixed
    // outcome, with one field approved and the other rejected with a reason.
    store.changes = {
        {.id = 24, .number = "PC-0024", .status = "pending", .submittedAt = daysAgo(0.5),
         .items = Json::array({change("phone", "Mobile phone", "pending", "+60 12-345 6789", "+60 12-987 6543"),
                   change("address", "Home address", "pending", "12 Jalan Ampang, Kuala Lumpur",
                          "8 Lorong Maarof, Bangsar")})},
        {.id = 23, .number = "PC-0023", .status = "reviewed", .submittedAt = daysAgo(6),
         .items = Json::array({change("personal_email", "Personal email", "approved", "demo@old-mail.test", "demo.home@example.test"),
                   change("emergency_contact", "Emergency contact", "rejected", "", "Alex",
                          "Give the contact's full name and how they are related to you.")})},
        {.id = 22, .number = "PC-0022", .status = "approved", .submittedAt = daysAgo(20),
         .items = Json::array({change("phone", "Mobile phone", "approved", "+60 11-222 3333", "+60 12-345 6789"),
                   change("address", "Home address", "approved", "3 Jalan Tun Razak", "12 Jalan Ampang, Kuala Lumpur"),
                   change("marital_status", "Marital status", "approved", "Married", "Single")})},
        {.id = 21, .number = "PC-0021", .status = "rejected", .submittedAt = daysAgo(35),
         .items = Json::array({change("date_of_birth", "Date of birth", "rejected", "1990-04-12", "1990-04-21",
                          "A change of birth date needs a copy of your identity card.")})},
        {.id = 20, .number = "PC-0020", .status = "withdrawn", .submittedAt = daysAgo(50),
         .items = Json::array({change("phone", "Mobile phone", "withdrawn", "+60 11-222 3333", nullptr)})},
        {.id = 19, .number = "PC-0019", .status = "completed", .submittedAt = daysAgo(90),
         .items = Json::array({change("profile_picture", "Profile photo", "approved", "", "portrait.jpg")})},
    };
}

} // namespace

// Fills the store on first use. The flag is set before seeding, so a call to ready() made during
// it returns at once instead of starting over.
Store &Store::ready() {
    if (!seeded) {
        seeded = true;
        seed(*this);
    }
    return *this;
}

// Stores the request by id and enters the id in its area's order, in front unless newest is false.
// The id should be new: the record of an existing id is replaced, but the order gets another entry
// on each call. Id and area are read before the request is moved away.
int64_t Store::add(Request request, bool newest) {
    const int64_t id = request.id;
    std::vector<int64_t> &order = newestFirst[request.area];
    if (newest) order.insert(order.begin(), id);
    else order.push_back(id);
    requests.insert_or_assign(id, std::move(request));
    return id;
}

// There is one file per request and field, so a second upload to the same field replaces the
// first. Each upload gets a fresh random link, and the link of a replaced file no longer finds
// anything.
Json Store::keepUpload(int64_t id, const std::string &key, const QString &name, const QByteArray &bytes) {
    const QString link = QLatin1String(kFileLinks) + QUuid::createUuid().toString(QUuid::WithoutBraces);
    uploads[{id, key}] = {name, bytes, link};
    return {{"name", name.toStdString()}, {"url", link.toStdString()}};
}

// Searches by comparing the full link, as the uploads are keyed by request and field. Gives null
// when no file has it; the pointer refers to the stored entry.
const UploadedFile *Store::uploadAt(const QString &link) const {
    for (const auto &[field, file] : uploads) {
        if (file.link == link) return &file;
    }
    return nullptr;
}

// A request of another area or another owner gives null just like an unknown id, so callers can't
// tell the cases apart. The pointer is to the stored record, and changes through it take effect
// directly.
Request *Store::find(int64_t id, const std::string &area, int64_t owner) {
    const auto found = requests.find(id);
    if (found == requests.end() || found->second.area != area || found->second.owner != owner) return nullptr;
    return &found->second;
}

// The owner has to match as well as the id. The result points into the list of changes, so don't
// hold it across an insertion there.
ProfileChange *Store::findChange(int64_t id, int64_t owner) {
    for (ProfileChange &held : changes) {
        if (held.id == id && held.owner == owner) return &held;
    }
    return nullptr;
}

// Works out the status and ladder to display without changing the stored request. It begins with
// the request's own values and replaces each one just when the approvals record supplies it.
Shown shown(const Store &store, const Request &request) {
    Shown made{request.status, request.ladder};
    // Without a link, a workspace or a record lookup installed, the request's own values stand.
    // The lookup is tested before it is called.
    if (!request.linked || !store.workspace || !store.workspace->approvalRecords().record) return made;
    const Json record = store.workspace->approvalRecords().record(request.area, request.id);
    if (!record.is_object()) return made;
    // The approver's side says "pending" for a first level not yet decided, and "pending" for a
    // level after the current one; the requester's side names the level and says "waiting".
    std::string status = JsonValues(record).textUtf8("status");
    // A pending record at level 2 becomes "pending_l2". A level below 1 counts as 1.
    if (status == "pending") status = "pending_l" + std::to_string(std::max<int64_t>(1, JsonValues(record).number("level")));
    if (!status.empty()) made.status = status;
    Json ladder = Json::array();
    // Each step is rebuilt with the four keys of level(), so other data on the approver's side
    // does not pass through.
    for (const Json &step : JsonValues(record).list("ladder")) {
        std::string stepStatus = JsonValues(step).textUtf8("status");
        if (stepStatus == "pending") stepStatus = "waiting";
        const std::string decidedAt = JsonValues(step).textUtf8("decided_at");
        ladder.push_back({{"level", JsonValues(step).number("level")},
                          {"name", JsonValues(step).textUtf8("name")},
                          {"status", stepStatus},
                          {"decided_at", decidedAt.empty() ? Json(nullptr) : Json(decidedAt)}});
    }
    // An empty ladder in the record does not wipe out the one the request already has.
    if (!ladder.empty()) made.ladder = std::move(ladder);
    return made;
}

// Both lists are built once, on first need, and live until the program ends, so the returned
// reference stays valid. The large list begins with the seeded people, so their ids mean the same
// in both. Noah has an empty currency, the case formattedAmount() shows without a prefix.
const Json &people(bool large) {
    static const Json seeded = Json::array(
        {{{"id", 1}, {"name", "Demo User"}, {"email", "demo@example.test"}, {"currency", "MYR"}},
         {{"id", 2}, {"name", "Sam Rivera"}, {"email", "sam@example.test"}, {"currency", "MYR"}},
         {{"id", 3}, {"name", "Alex Tan"}, {"email", "alex@example.test"}, {"currency", "SGD"}},
         {{"id", 4}, {"name", "Noah Lim"}, {"email", "noah@example.test"}, {"currency", ""}},
         {{"id", 5}, {"name", "Hana Sato"}, {"email", "hana.sato@example.test"}, {"currency", "JPY"}},
         {{"id", 6}, {"name", "Yousef Al-Sabah"}, {"email", "yousef@example.test"}, {"currency", "KWD"}},
         {{"id", 7}, {"name", "Mei Ling Wong"}, {"email", "meiling@example.test"}, {"currency", "MYR"}}});
    if (!large) return seeded;
    static const Json everyone = [] {
        static const char *const first[] = {"Aina", "Ben", "Chen", "Dina", "Eli", "Farah", "Goh", "Hiro", "Ivy", "Jun"};
        static const char *const last[] = {"Abdullah", "Brooks", "Chua", "Das", "Evans", "Fujita", "Gan", "Hassan",
                                           "Ito", "Jensen", "Khoo", "Lee", "Mori", "Nair", "Ong", "Park"};
        static const char *const currencies[] = {"MYR", "SGD", "JPY", "KWD"};
        Json all = seeded;
        for (int i = 0; i < request_routes::kLargeCount; ++i) {
            const std::string a = first[i % std::size(first)];
            const std::string b = last[(i / std::size(first)) % std::size(last)];
            const std::string number = std::to_string(i + 1);
            all.push_back({{"id", kLargePeopleFrom + 1 + i},
                           {"name", a + " " + b + " " + number},
                           {"email", QString::fromStdString(a + "." + b + number).toLower().toStdString() + "@example.test"},
                           {"currency", currencies[i % std::size(currencies)]}});
        }
        return all;
    }();
    return everyone;
}

// Finds the text in the name or the email, ignoring case and surrounding blanks. Empty text is
// contained in any string, so it returns the whole list.
Json peopleMatching(const QString &text, bool large) {
    const QString wanted = text.trimmed();
    Json found = Json::array();
    for (const Json &person : people(large)) {
        if (JsonValues(person).text("name").contains(wanted, Qt::CaseInsensitive) ||
            JsonValues(person).text("email").contains(wanted, Qt::CaseInsensitive))
            found.push_back(person);
    }
    return found;
}

// Chooses the list by the id itself, so looking up a seeded person doesn't build the large one. An
// unknown id gives an empty string.
QString personName(int64_t userId) {
    for (const Json &person : people(userId > kLargePeopleFrom)) {
        if (person["id"] == userId) return JsonValues(person).text("name");
    }
    return {};
}

// Alex (user 3) has no increment form of his reporting unit, so the form says so.
Json incrementForms(int64_t userId) {
    // With no form to choose, no form id is sent, and customFields() then has no fields to ask.
    if (userId == 3) return Json::array();
    return Json::array({{{"id", 1}, {"name", "Yearly review 2026"}}, {{"id", 2}, {"name", "Promotion adjustment"}}});
}

// customFields() branches on these ids, and bonus() writes them into the seeded requests.
Json bonusTypes() {
    return Json::array({{{"id", 1}, {"name", "Project delivery"}}, {{"id", 2}, {"name", "Retention"}}});
}

// Unlike the bonus types, these don't affect the custom fields, which are the same for each
// manpower request.
Json manpowerTypes() {
    return Json::array({{{"id", 1}, {"name", "New headcount"}, {"default_employment_type", "full_time"}},
                        {{"id", 2}, {"name", "Temporary cover"}, {"default_employment_type", "contract"}}});
}

namespace {

// Turns value and label pairs into option objects, in the order given.
Json choices(std::initializer_list<std::pair<const char *, const char *>> listed) {
    Json made = Json::array();
    for (const auto &[value, label] : listed) made.push_back({{"value", value}, {"label", label}});
    return made;
}

// A project delivery bonus asks one field of every type the form knows: the client site only when
// the work was done on site, and the proof as a file whose key needs percent-encoding in a path.
template <typename Field>
Json deliveryFields(const Field &field) {
    Json summary = field("delivery_summary", "textarea", "What was delivered", false, "Project");
    summary["description"] = "A few lines on the outcome, for the approvers.";
    Json mode = field("delivery_mode", "select", "Delivery mode", false, "How it was delivered");
    mode["options"] = choices({{"remote", "Remote"}, {"on_site", "On site"}, {"hybrid", "Hybrid"}});
    Json site = field("client_site", "text", "Client site", false, "How it was delivered");
    site["description"] = "Asked only for work done on site.";
    // Must name the key and an option value of the "delivery_mode" field above; renaming either
    // one there would leave this condition unmet.
    site["conditional_logic"] = {{"match", "all"},
                                 {"conditions", Json::array({{{"field_key", "delivery_mode"}, {"operator", "equals"}, {"value", "on_site"}}})}};
    Json rating = field("client_rating", "radio", "Client rating", false, "How it was delivered");
    rating["options"] = choices({{"met", "Met expectations"}, {"exceeded", "Exceeded expectations"}});
    Json skills = field("skills_shown", "multi_select", "Skills shown", false, "How it was delivered");
    skills["options"] = choices({{"leadership", "Leadership"}, {"mentoring", "Mentoring"}, {"delivery", "Delivery"}});
    Json proof = field("proof of delivery", "file", "Proof of delivery", false, "Attachments");
    proof["description"] = "The client's sign-off or a delivery note, as one file up to 20 MB.";
    // The array order is the form order, and fields with the same group label stand next to each
    // other. Just the project name is required.
    return Json::array({field("project_name", "text", "Project", true, "Project"),
                        field("delivered_on", "date", "Delivered on", false, "Project"), std::move(summary),
                        field("team_size", "number", "Team size", false, "Project"),
                        field("contract_value", "currency_amount", "Contract value", false, "Project"),
                        field("client_facing", "checkbox", "Client-facing work", false, "How it was delivered"), std::move(mode),
                        std::move(site), std::move(rating), std::move(skills), std::move(proof)});
}

} // namespace

// Returns the fields to ask for, given the area and the values chosen so far. For increments and
// bonuses the chosen form or type decides, and an unknown choice gives an empty array.
Json customFields(const std::string &area, const Json &values) {
    const auto field = [](const char *key, const char *type, const char *label, bool required, const char *group = nullptr) {
        Json made = {{"key", key}, {"type", type}, {"label", label}, {"editable", true}, {"required", required}};
        // Ungrouped fields leave the key out altogether.
        if (group) made["group_label"] = group;
        return made;
    };
    const int64_t choice = [&] {
        if (area == "increment") return JsonValues(values).number("increment_form_id");
        if (area == "bonus") return JsonValues(values).number("bonus_request_type_id");
        // Written as int64_t because the returns of this lambda must all have the same type.
        return int64_t(0);
    }();
    if (area == "increment") {
        // No form chosen (an employee without one): nothing to answer yet.
        if (choice != 1 && choice != 2) return Json::array();
        // Both increment forms share these three; the form's own fields are added after them.
        Json fields = {field("current_salary", "currency_amount", "Current salary", true, "Proposal"),
                       field("proposed_salary", "currency_amount", "Proposed salary", true, "Proposal"),
                       field("effective_date", "date", "Effective date", true, "Proposal")};
        if (choice == 2) {
            fields.push_back(field("new_title", "text", "New title", true, "Proposal"));
        } else {
            fields.push_back(field("reason", "textarea", "Reason", false, "Proposal"));
            Json file = field("supporting_document", "file", "Supporting document", false, "Attachments");
            file["description"] = "The review notes, as one file.";
            fields.push_back(std::move(file));
        }
        return fields;
    }
    if (area == "bonus") {
        if (choice == 2) return Json::array({field("retention_until", "date", "Retained until", true)});
        if (choice == 1) return deliveryFields(field);
        return Json::array();
    }
    // Reached for any area other than increment and bonus, whatever the values say.
    Json priority = field("hiring_priority", "select", "Hiring priority", false);
    priority["options"] = Json::array({{{"value", "low"}, {"label", "Low"}},
                                       {{"value", "normal"}, {"label", "Normal"}},
                                       {{"value", "high"}, {"label", "High"}}});
    Json budget = field("budget_approved", "checkbox", "Budget approved", false);
    Json reason = field("budget_note", "textarea", "Where the budget comes from", false);
    // Shown once the budget is ticked.
    reason["conditional_logic"] = {{"match", "all"},
                                   {"conditions", Json::array({{{"field_key", "budget_approved"}, {"operator", "equals"}, {"value", true}}})}};
    return Json::array({std::move(priority), std::move(budget), std::move(reason)});
}

// Groups the whole part in threes and keeps the decimals as they were typed: "1200.30" in MYR
// gives "RM 1,200.30", and "250.750" in KWD keeps all three decimals. Working on text avoids
// rounding.
std::string formattedAmount(const std::string &currency, const std::string &amount) {
    static const QRegularExpression plain(QStringLiteral("^([0-9]+)(\\.[0-9]+)?$"));
    const QRegularExpressionMatch parts = plain.match(QString::fromStdString(amount).trimmed());
    const std::string prefix = currency == "MYR" ? "RM " : currency.empty() ? std::string() : currency + " ";
    // Anything but plain digits with an optional fraction, such as a negative or already grouped
    // number, is shown as it came behind the prefix.
    if (!parts.hasMatch()) return prefix + amount;
    QString whole = parts.captured(1);
    // Goes from right to left, so a comma already inserted doesn't shift the places still to come:
    // 1234567 becomes 1234,567 and then 1,234,567.
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3) whole.insert(at, QLatin1Char(','));
    return prefix + (whole + parts.captured(2)).toStdString();
}

// Lists the awards side by side and does not add them up, since they can be in different
// currencies. Items without an amount are skipped, and with none left the result is empty.
std::string bonusTotal(const Json &data) {
    QStringList amounts;
    for (const Json &each : JsonValues(data).list("items")) {
        const std::string amount = JsonValues(each).textUtf8("amount");
        if (!amount.empty()) amounts.append(QString::fromStdString(formattedAmount(JsonValues(each).textUtf8("currency"), amount)));
    }
    return amounts.join(QStringLiteral(" · ")).toStdString();
}

// Describes the profile form with the user's present values. A user without a stored profile gets
// the same fields, each with a null value.
Json profileFields(const Store &store, int64_t userId) {
    const auto held = store.profiles.find(userId);
    const Json values = held == store.profiles.end() ? Json::object() : held->second;
    // The key is tested first because reading a missing key from a constant Json object is not
    // allowed.
    const auto current = [&values](const char *key) { return values.contains(key) ? values[key] : Json(nullptr); };
    const auto field = [&](const char *key, const char *label, const char *kind, bool editable = true) {
        return Json{{"key", key}, {"label", label}, {"kind", kind}, {"editable", editable}, {"current", current(key)}};
    };
    // The name is shown but can't be changed through a request, hence the false.
    Json name = field("full_name", "Full name", "text", false);
    name["current_display"] = current("full_name");
    Json marital = field("marital_status", "Marital status", "select");
    // The option values are lower case like the stored "single", so the current value can be
    // matched to its label.
    marital["options"] = Json::array({{{"value", "single"}, {"label", "Single"}}, {{"value", "married"}, {"label", "Married"}}});
    Json photo = field("profile_picture", "Profile photo", "image");
    photo["current_url"] = nullptr;
    return Json::array({std::move(name), field("phone", "Mobile phone", "text"), field("personal_email", "Personal email", "text"),
                        field("address", "Home address", "textarea"), std::move(marital),
                        field("date_of_birth", "Date of birth", "date"), field("emergency_contact", "Emergency contact", "text"),
                        std::move(photo)});
}

} // namespace request_records

/*
 * Supplies the page templates and fills one project's tabs with fixed sample pages, files and
 * activity. A single template table answers all three lookups, so the list offered and the page
 * created from it cannot drift apart. Seeding needs the project to be in the project store already
 * and does nothing otherwise. It leaves existing pages alone but replaces that project's files and
 * activity, so running it again does not pile up copies.
 */
#include "project_tab_seed.h"

#include <QDateTime>

namespace project_tab_seed {

namespace {

// These user ids and the project id below must match the records in the project store, which looks
// up names and the project by them.
constexpr int64_t kTabDemo = 1;
constexpr int64_t kTabSam = 2;
constexpr int64_t kTabAda = 3;
constexpr int64_t kWebsiteRelaunch = 3;

struct TemplateSeed {
    const char *key;
    const char *name;
    const char *body;
};

// The order here is the order in which the templates are offered. "blank" is also the key the
// create route uses when a request names none.
const TemplateSeed kTemplates[] = {
    {"blank", "Blank page", "<p></p>"},
    {"meeting-notes", "Meeting notes", "<h2>Attendees</h2><ul><li></li></ul><h2>Decisions</h2><p></p><h2>Actions</h2><ul><li></li></ul>"},
    {"project-brief", "Project brief", "<h2>Goal</h2><p></p><h2>Scope</h2><p></p><h2>Risks</h2><p></p>"},
    {"retrospective", "Retrospective", "<h2>What went well</h2><ul><li></li></ul><hr><h2>What to change</h2><ul><li></li></ul>"},
};

// The LL suffix makes the product 64-bit before it is passed on; 30 hours is 108,000 seconds back.
QString isoAgo(int hours) { return QDateTime::currentDateTimeUtc().addSecs(-3600LL * hours).toString(Qt::ISODate); }

} // namespace

Json templates() {
    Json list = Json::array();
    for (const TemplateSeed &seed : kTemplates) list.push_back({{"key", seed.key}, {"name", seed.name}});
    return list;
}

// An unknown key gets the same empty paragraph as "blank"; templateName does tell them apart, as
// "Untitled page" and "Blank page".
QString templateBody(const QString &key) {
    for (const TemplateSeed &seed : kTemplates) {
        if (key == QLatin1String(seed.key)) return QString::fromUtf8(seed.body);
    }
    return QStringLiteral("<p></p>");
}

QString templateName(const QString &key) {
    for (const TemplateSeed &seed : kTemplates) {
        if (key == QLatin1String(seed.key)) return QString::fromUtf8(seed.name);
    }
    return QStringLiteral("Untitled page");
}

void seed(projects_routes::ProjectStore &projects, TabStore &tabs) {
    projects_routes::Project *website = projects.findProject(kWebsiteRelaunch);
    if (!website) return;
    if (website->documents.empty()) {
        struct PageSeed {
            int64_t id;
            int64_t parent;
            const char *title;
            const char *html;
            int64_t by;
            int hoursAgo;
        };
        // Three levels: a plan, its checklist and the checklist's rollback steps, and so on.
        const PageSeed pages[] = {
            {301, 0, "Launch plan", "<h2>Launch plan</h2><p>Go live on the first Tuesday after the content freeze.</p>", kTabDemo, 30},
            {302, 301, "Launch day checklist", "<ul><li>Switch DNS</li><li>Purge the CDN</li><li>Announce</li></ul>", kTabSam, 20},
            {303, 302, "Rollback steps", "<ol><li>Point DNS back</li><li>Restore the old build</li></ol>", kTabSam, 18},
            {304, 301, "Press kit", "<p>Logos, screenshots and the press release.</p>", kTabAda, 50},
            {305, 0, "Design system notes", "<p>Typography, spacing and colour decisions.</p>", kTabAda, 72},
            {306, 305, "Colour tokens", "<p>Brand red is <strong>#D54C48</strong>.</p>", kTabAda, 70},
            {307, 306, "Dark mode palette", "<p>Surfaces step up in lightness, never in saturation.</p><hr><p>Open questions.</p>", kTabDemo, 12},
            {308, 0, "Meeting notes", "<p>Weekly notes of the relaunch team.</p>", kTabDemo, 96},
            {309, 308, "Kick-off", "<h2>Decisions</h2><p>Weekly releases until launch.</p>", kTabDemo, 240},
        };
        // Table order becomes sibling order, because the page list shows siblings as they stand in
        // the vector.
        for (const PageSeed &page : pages) {
            projects_routes::Document document;
            document.id = page.id;
            document.parentId = page.parent;
            document.title = QString::fromUtf8(page.title);
            document.html = QString::fromUtf8(page.html);
            document.updatedAt = isoAgo(page.hoursAgo);
            document.updatedBy = page.by;
            website->documents.push_back(document);
        }
    }

    // Braced elements are evaluated left to right, so a fresh store numbers these 90,001 and
    // 90,002. The bytes are filler that gives each file a size, not readable documents.
    tabs.files[kWebsiteRelaunch] = {
        {tabs.nextId(), QStringLiteral("Relaunch timeline.pdf"), QStringLiteral("application/pdf"), QByteArray(48'000, 'p'), kTabDemo},
        {tabs.nextId(), QStringLiteral("Sitemap.xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
         QByteArray(12'500, 's'), kTabSam},
    };

    // 130 items, newest first, every three hours; a few come from automation and carry no user.
    static const char *const kActions[] = {"updated the page “Launch plan”",  "moved “Write the FAQ” to In progress",
                                           "logged 2 h on “Freeze the content”", "commented on “Run the final QA pass”",
                                           "uploaded Sitemap.xlsx",            "completed “Book the onboarding walkthrough”"};
    std::vector<Json> &history = tabs.activity[kWebsiteRelaunch];
    history.clear();
    for (int i = 0; i < 130; ++i) {
        // Items 5, 16, 27 and so on have no user, twelve in all; the others take the three people
        // in turn.
        const int64_t user = i % 11 == 5 ? 0 : (i % 3 == 0 ? kTabDemo : i % 3 == 1 ? kTabSam : kTabAda);
        // Ids fall from 50,130 to 50,001 as the items get older, below the store's counter, which
        // starts at 90,000. Ages run from 1 hour to 388.
        Json item = {{"id", 50'000 + 130 - i}, {"created_at", isoAgo(3 * i + 1).toStdString()}};
        if (user == 0) {
            // The "user" key is left out altogether here, not set to null.
            item["text"] = "Automation closed the overdue reminder for the week.";
        } else {
            item["user"] = projects.person(user);
            item["text"] = (projects.personName(user) + QLatin1Char(' ') + QString::fromUtf8(kActions[i % 6])).toStdString();
        }
        // Appending keeps the newest first because the loop itself runs back in time.
        history.push_back(item);
    }
}

} // namespace project_tab_seed

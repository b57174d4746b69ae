/*
 * Keeps an in-memory library of folders and documents and answers the file routes of the fake
 * workspace server from it. Folders and documents sit in two maps by id and are tied together only
 * by parent ids, so place, access and recycle-bin state are worked out by walking from an entry up
 * through its folders. A handler finds its entry from the path, checks the bin and the person's
 * rights, changes the entry in place and builds the answer for that person. Changes run through
 * one counter clock, which makes times repeatable and ordered. The free install function builds
 * and seeds the library before it registers the routes, whose handlers share it.
 */
#include "files_routes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QDateTime>
#include <algorithm>

namespace {

// The members of extra are merged in last, so a "code" or "message" given there would replace the
// standard one. The name refusals use it to add "suggested_name".
FakeReply libraryRefusal(const char *code, const QString &message, int status = 422, Json extra = Json::object()) {
    Json body{{"code", code}, {"message", message.toStdString()}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body[it.key()] = it.value();
    return FakeReply::json(body, status);
}

FakeReply libraryNotFound() {
    return libraryRefusal("not_found", QStringLiteral("This item no longer exists."), 404);
}
FakeReply libraryForbidden() {
    return libraryRefusal("forbidden", QStringLiteral("You do not have access to this item."), 403);
}

// The path's segments from the end: 0 is the last.
QString segmentFromEnd(const FakeRequest &request, int fromEnd) {
    // Empty parts are dropped, so a trailing or doubled slash does not shift the count. In
    // "/api/v1/files/12/move" there are five parts, and fromEnd 1 gives index 5 - 1 - 1 = 3, the
    // "12".
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const int at = int(parts.size()) - 1 - fromEnd;
    return at >= 0 ? parts[at] : QString();
}

// A segment that is missing or not a number becomes 0, which then goes through the lookup like any
// other id; the callers turn a failed lookup into a 404.
int64_t idFromEnd(const FakeRequest &request, int fromEnd) {
    return api::tryParseInteger(segmentFromEnd(request, fromEnd).toStdString()).value_or(0);
}

// None stands for the top level of the library. A body that is no object, a missing key, null and
// a number below 1 all end up there, so a caller cannot tell "not sent" from "top level".
std::optional<int64_t> folderField(const Json &body, const char *key) {
    if (!body.is_object() || !body.contains(key) || body[key].is_null()) return std::nullopt;
    const int64_t id = api::numberOf(body[key]);
    return id > 0 ? std::optional<int64_t>(id) : std::nullopt;
}

// Goes by the ending alone, in any letter case: "SCAN.PDF" gives application/pdf. A name with none
// of these endings gets the generic binary type, so the result is never empty.
QString mimeFor(const QString &name) {
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".pdf"))) return QStringLiteral("application/pdf");
    if (lower.endsWith(QLatin1String(".docx")))
        return QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    if (lower.endsWith(QLatin1String(".xlsx")))
        return QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    if (lower.endsWith(QLatin1String(".pptx")))
        return QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation");
    if (lower.endsWith(QLatin1String(".png"))) return QStringLiteral("image/png");
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (lower.endsWith(QLatin1String(".txt")) || lower.endsWith(QLatin1String(".md")))
        return QStringLiteral("text/plain");
    return QStringLiteral("application/octet-stream");
}

// Decides between the "office" and "file" preview kinds in record(). It reads the current name, so
// a rename that changes the ending changes the preview kind as well.
bool officeName(const QString &name) {
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".docx")) || lower.endsWith(QLatin1String(".xlsx")) ||
           lower.endsWith(QLatin1String(".pptx"));
}

// The values must stay in step with the role check of the route that adds a member, and "editor"
// is also the exact string editable() looks for.
Json rolesList() {
    return Json::array({{{"value", "viewer"}, {"label", "Viewer"}}, {{"value", "editor"}, {"label", "Editor"}}});
}

} // namespace

// The people that entries can be shared with. Ids 1 and 2 are the ones the free install function
// seeds, and seed() uses id 3 as the other person who shares something with them.
FileLibrary::FileLibrary() {
    addPerson({1, QStringLiteral("Demo User"), QStringLiteral("demo@example.test")});
    addPerson({2, QStringLiteral("Sam Rivera"), QStringLiteral("sam@example.test")});
    addPerson({3, QStringLiteral("Priya Shah"), QStringLiteral("priya@example.test")});
    addPerson({4, QStringLiteral("Jonas Berg"), QStringLiteral("jonas@example.test")});
}

// The key is read before the move takes effect, because std::move only casts and the move itself
// happens in the assignment. A second person with the same id replaces the first.
void FileLibrary::addPerson(Person person) {
    _people[person.id] = std::move(person);
}

// An owner need not be among the known people, so there is a fallback that keeps the text usable:
// id 7 without a record reads "Person 7".
QString FileLibrary::personName(int64_t id) const {
    const auto found = _people.find(id);
    return found == _people.end() ? QStringLiteral("Person %1").arg(id) : found->second.name;
}

// The pointer leads into the map itself, so a change made through it is a change to the library.
// It must not be used after purge() has erased the entry.
FileLibrary::Entry *FileLibrary::folder(int64_t id) {
    const auto found = _folders.find(id);
    return found == _folders.end() ? nullptr : &found->second;
}

FileLibrary::Entry *FileLibrary::document(int64_t id) {
    const auto found = _documents.find(id);
    return found == _documents.end() ? nullptr : &found->second;
}

// Maps the kind segment of a path to the right map, which matters because folders and documents
// are numbered by separate counters and can share an id. Any other kind gives null, which the
// routes answer like a missing entry.
FileLibrary::Entry *FileLibrary::entry(const QString &kind, int64_t id) {
    if (kind == QLatin1String("folders")) return folder(id);
    if (kind == QLatin1String("files")) return document(id);
    return nullptr;
}

// Stamps a change and puts it at the front of the activity, so the newest phrase comes first. It
// works on the entry it is given, which need not be in a map yet; the add methods call it before
// they store theirs.
void FileLibrary::note(Entry &entry, const Person &person, const QString &what) {
    ++_clock;
    // One minute per step of the clock from a fixed start, never the real time: a _clock of 75
    // gives 2025-03-07T10:15:00Z. Each call therefore yields a later updatedAt than the call
    // before it.
    entry.updatedAt = QDateTime(QDate(2025, 3, 7), QTime(9, 0), Qt::UTC).addSecs(_clock * 60).toString(Qt::ISODate);
    entry.activity.insert(entry.activity.begin(),
                          Json{{"phrase", (person.name + QLatin1Char(' ') + what).toStdString()},
                               {"created_at", entry.updatedAt.toStdString()}});
}

// Copies id, size and updatedAt from the entry, so these must be set first, which is why callers
// run note() before it. The new version goes to the front.
void FileLibrary::addVersion(Entry &entry, const QString &by) {
    // At most one version may be current, so the flag is taken from the older ones before the new
    // one is added.
    for (Json &version : entry.versions)
        version["is_current"] = false;
    // The id counts across all documents, while the number counts within this one: a document with
    // two versions gets version_no 3 whatever the id is. Nothing here removes single versions, so
    // the numbers do not repeat.
    const int64_t id = _nextVersion++;
    const int64_t number = int64_t(entry.versions.size()) + 1;
    entry.versions.insert(
        entry.versions.begin(),
        Json{{"id", id},
             {"version_no", number},
             {"is_current", true},
             {"created_by", by.toStdString()},
             {"size", entry.size},
             {"created_at", entry.updatedAt.toStdString()},
             {"download_url",
              ("/downloads/files/" + QString::number(entry.id) + "?version=" + QString::number(id)).toStdString()}});
}

// Creates without checking the name, the parent or the person's rights; the routes do that
// beforehand. The owner's email stays empty because note() only uses the name.
int64_t FileLibrary::addFolder(const QString &name, std::optional<int64_t> parent, int64_t ownerId) {
    Entry entry;
    entry.id = _nextFolder++;
    entry.folder = true;
    entry.name = name;
    entry.parent = parent;
    entry.owner = ownerId;
    const Person owner{ownerId, personName(ownerId), {}};
    note(entry, owner, QStringLiteral("created the folder"));
    // The id is copied out first, as the entry is moved into the map on the next line and should
    // not be read after that.
    const int64_t id = entry.id;
    _folders[id] = std::move(entry);
    return id;
}

// Like addFolder() it leaves the checks to its callers. An empty mime is worked out from the name;
// copying a document passes the source's type so that it is kept.
int64_t FileLibrary::addDocument(const QString &name, std::optional<int64_t> folder, int64_t ownerId, int64_t size,
                                 const QString &mime) {
    Entry entry;
    entry.id = _nextDocument++;
    entry.name = name;
    entry.parent = folder;
    entry.owner = ownerId;
    entry.size = size;
    entry.mime = mime.isEmpty() ? mimeFor(name) : mime;
    const Person owner{ownerId, personName(ownerId), {}};
    // This has to come before addVersion(), which takes the version's created_at from the
    // updatedAt set here.
    note(entry, owner, QStringLiteral("uploaded the file"));
    addVersion(entry, owner.name);
    const int64_t id = entry.id;
    _documents[id] = std::move(entry);
    return id;
}

// Gives one owner a starting set, and is meant to run once per owner: a second run for the same
// one would add everything again, since the add methods do not look for taken names.
void FileLibrary::seed(int64_t ownerId) {
    const int64_t projects = addFolder(QStringLiteral("Projects"), std::nullopt, ownerId);
    const int64_t reports = addFolder(QStringLiteral("Reports"), std::nullopt, ownerId);
    const int64_t design = addFolder(QStringLiteral("Design"), projects, ownerId);
    const int64_t archive = addFolder(QStringLiteral("Archive"), std::nullopt, ownerId);
    addDocument(QStringLiteral("Roadmap.docx"), projects, ownerId, 48213);
    addDocument(QStringLiteral("Budget 2025.xlsx"), projects, ownerId, 120433);
    addDocument(QStringLiteral("Logo.png"), design, ownerId, 80211);
    // That is 2097152 + 4711 = 2101863 bytes, a little over 2 MiB; the next report is just above 1
    // MiB. Only the number is stored, there is no content behind it.
    addDocument(QStringLiteral("Q1 report.pdf"), reports, ownerId, 1048576 * 2 + 4711);
    addDocument(QStringLiteral("Q2 report.pdf"), reports, ownerId, 1048576 + 17);
    addDocument(QStringLiteral("Welcome.txt"), std::nullopt, ownerId, 512);
    addDocument(QStringLiteral("Kick-off.pptx"), std::nullopt, ownerId, 301221);
    for (int i = 1; i <= 300; ++i) {
        // Pads the number to three digits, so the names run from "Scan 001.pdf" to "Scan 300.pdf"
        // and sort by name in number order. The sizes run from 20037 to 31100 bytes.
        addDocument(QStringLiteral("Scan %1.pdf").arg(i, 3, 10, QLatin1Char('0')), archive, ownerId, 20000 + i * 37);
    }
    const int64_t starred = addDocument(QStringLiteral("Team handbook.pdf"), std::nullopt, ownerId, 402111);
    _documents[starred].starredBy.insert(ownerId);
    // Something another person (Priya) shares directly.
    const int64_t other = 3;
    const int64_t plans = addFolder(QStringLiteral("Launch plans"), std::nullopt, other);
    // The grant sits on the folder only. The checklist put into it next is editable for the owner
    // too, because editable() climbs to the folder, yet the "shared" listing shows just the
    // folder, as it looks at direct grants.
    _folders[plans].grants.push_back({_nextGrant++, ownerId, QStringLiteral("editor")});
    addDocument(QStringLiteral("Launch checklist.docx"), plans, other, 22113);
    const int64_t contract = addDocument(QStringLiteral("Supplier contract.pdf"), std::nullopt, other, 99000);
    _documents[contract].grants.push_back({_nextGrant++, ownerId, QStringLiteral("viewer")});
    _documents[contract].restricted = true;
    // And something in the recycle bin.
    const int64_t old = addDocument(QStringLiteral("Old notes.txt"), std::nullopt, ownerId, 900);
    // A non-empty deletedAt is what puts an entry in the bin. It is set directly here, so neither
    // the clock nor the activity is touched.
    _documents[old].deletedAt = QStringLiteral("2025-03-01T10:00:00Z");
}

// Deleting marks only the entry itself, so the contents of a deleted folder are recognised by
// climbing. With "Projects" deleted, "Logo.png" counts as binned through "Design" and "Projects"
// although its own deletedAt is empty. A parent that is not in the map ends the climb with false.
bool FileLibrary::inBin(const Entry &entry) const {
    if (!entry.deletedAt.isEmpty()) return true;
    std::optional<int64_t> parent = entry.parent;
    while (parent) {
        const auto found = _folders.find(*parent);
        if (found == _folders.end()) return false;
        if (!found->second.deletedAt.isEmpty()) return true;
        parent = found->second.parent;
    }
    return false;
}

// The owner of the entry, the owner of a folder above it, or anyone with a grant of either role on
// one of these can see it. The bin plays no part here, so callers that must leave out deleted
// entries also ask inBin().
bool FileLibrary::visible(const Entry &entry, int64_t userId) const {
    const Entry *at = &entry;
    while (at) {
        if (at->owner == userId) return true;
        for (const Grant &grant : at->grants) {
            if (grant.userId == userId) return true;
        }
        // The top is reached without a match. A parent id with no folder behind it ends the search
        // the same way, below.
        if (!at->parent) return false;
        const auto found = _folders.find(*at->parent);
        at = found == _folders.end() ? nullptr : &found->second;
    }
    return false;
}

// The same climb as visible(), but only an "editor" grant counts. A viewer grant does not stop the
// climb: viewer on a file and editor on its folder together still allow editing.
bool FileLibrary::editable(const Entry &entry, int64_t userId) const {
    const Entry *at = &entry;
    while (at) {
        if (at->owner == userId) return true;
        for (const Grant &grant : at->grants) {
            if (grant.userId == userId && grant.role == QLatin1String("editor")) return true;
        }
        if (!at->parent) return false;
        const auto found = _folders.find(*at->parent);
        at = found == _folders.end() ? nullptr : &found->second;
    }
    return false;
}

// Looks among entries of the same kind only, so a folder and a document may share a name. The
// entry with the id in except is left out, which lets a rename or move ignore the entry itself;
// callers with nothing to leave out pass 0.
bool FileLibrary::nameTaken(bool folder, std::optional<int64_t> parent, const QString &name, int64_t except,
                            int64_t owner) const {
    const auto &entries = folder ? _folders : _documents;
    return std::any_of(entries.begin(), entries.end(), [&](const auto &pair) {
        const Entry &entry = pair.second;
        // Inside a folder the entries of all owners compete for a name; at the top each owner has
        // a separate set. Entries deleted themselves do not hold their name, which is why
        // restoring has to check again. Two empty parents compare as equal.
        return entry.id != except && entry.parent == parent && (parent || entry.owner == owner) &&
               entry.deletedAt.isEmpty() && entry.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Returns the name unchanged when it is free, otherwise the first free numbered one: with "Q1
// report.pdf" and "Q1 report (1).pdf" present it gives "Q1 report (2).pdf". The loop ends because
// the library holds a finite number of entries.
QString FileLibrary::freeName(bool folder, std::optional<int64_t> parent, const QString &name, int64_t owner) const {
    if (!nameTaken(folder, parent, name, 0, owner)) return name;
    // Folder names are not split, so "v1.2" becomes "v1.2 (1)". For documents a dot at position 0
    // does not count as the start of an ending, so ".profile" becomes ".profile (1)".
    const int dot = folder ? -1 : int(name.lastIndexOf(QLatin1Char('.')));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + extension;
        if (!nameTaken(folder, parent, candidate, 0, owner)) return candidate;
    }
}

// The answer depends on who asks: can_manage, starred and can_edit are worked out for this person.
// can_manage means ownership alone, while can_edit also follows grants and the folders above.
Json FileLibrary::record(const Entry &entry, const Person &person) const {
    Json map{{"id", entry.id},
             {"name", entry.name.toStdString()},
             {"can_manage", entry.owner == person.id},
             {"starred", entry.starredBy.contains(person.id)},
             {"is_restricted", entry.restricted},
             {"owner", personName(entry.owner).toStdString()},
             {"updated_at", entry.updatedAt.toStdString()}};
    // Present only on an entry that was deleted itself; one that is in the bin through its folder
    // has no such member.
    if (!entry.deletedAt.isEmpty()) map["deleted_at"] = entry.deletedAt.toStdString();
    if (entry.folder) {
        map["can_edit"] = editable(entry, person.id);
    } else {
        map["size"] = entry.size;
        map["mime_type"] = entry.mime.toStdString();
        map["preview_kind"] = officeName(entry.name) ? "office" : "file";
        // The count equals the version_no of the current version, because numbers are given out as
        // count plus one.
        map["version"] = int64_t(entry.versions.size());
        map["can_edit"] = editable(entry, person.id);
    }
    return map;
}

// Each scope supplies a test for entries, and take() collects what passes as records into the two
// lists. "recent" fills the documents itself because it needs sorting and a limit. "mine" with a
// folder also returns that folder and its breadcrumb.
FakeReply FileLibrary::listing(const FakeRequest &request, const Person &person, const QString &scope) const {
    const QString query = request.queryItem(QStringLiteral("q")).trimmed();
    const auto folderId = api::tryParseInteger(request.queryItem(QStringLiteral("folder_id")).toStdString());
    const bool global = request.queryItem(QStringLiteral("global")) == QLatin1String("1");
    // An empty query matches everything, so the scopes can apply this test whether or not a search
    // was asked for.
    const auto matches = [&query](const Entry &entry) {
        return query.isEmpty() || entry.name.contains(query, Qt::CaseInsensitive);
    };
    Json folders = Json::array();
    Json documents = Json::array();
    Json reply = Json::object();
    // True at any depth below the ancestor, but not for the ancestor itself. Searching inside a
    // folder uses it, while plain browsing compares the direct parent.
    const auto within = [this](const Entry &entry, int64_t ancestor) {
        std::optional<int64_t> parent = entry.parent;
        while (parent) {
            if (*parent == ancestor) return true;
            const auto found = _folders.find(*parent);
            if (found == _folders.end()) return false;
            parent = found->second.parent;
        }
        return false;
    };
    const auto take = [&](const std::function<bool(const Entry &)> &keep) {
        for (const auto &[id, entry] : _folders) {
            if (keep(entry)) folders.push_back(record(entry, person));
        }
        for (const auto &[id, entry] : _documents) {
            if (keep(entry)) documents.push_back(record(entry, person));
        }
    };

    if (scope == QLatin1String("recycle")) {
        take([&](const Entry &entry) {
            // Ownership decides here, not access: a deleted entry is listed for its owner only,
            // even if it was shared.
            if (entry.deletedAt.isEmpty() || entry.owner != person.id || !matches(entry)) return false;
            // Only what went to the bin itself, not the contents of a deleted folder.
            if (!entry.parent) return true;
            // A file deleted first and its folder afterwards shows only the folder. Once the
            // folder is restored the file appears again, since its own deletedAt is still set.
            const auto parent = _folders.find(*entry.parent);
            return parent == _folders.end() || !inBin(parent->second);
        });
    } else if (scope == QLatin1String("shared")) {
        take([&](const Entry &entry) {
            if (inBin(entry) || entry.owner == person.id || !matches(entry)) return false;
            // Direct grants only; what lies in a shared folder is reached by opening that folder.
            return std::any_of(entry.grants.begin(), entry.grants.end(),
                               [&](const Grant &grant) { return grant.userId == person.id; });
        });
    } else if (scope == QLatin1String("starred")) {
        take([&](const Entry &entry) {
            // A star stays on the entry when access to it ends, so the star alone is not enough
            // and visibility is checked again.
            return !inBin(entry) && entry.starredBy.contains(person.id) && visible(entry, person.id) && matches(entry);
        });
    } else if (scope == QLatin1String("recent")) {
        std::vector<const Entry *> recent;
        for (const auto &[id, entry] : _documents) {
            if (!inBin(entry) && visible(entry, person.id) && matches(entry)) recent.push_back(&entry);
        }
        // Comparing the strings gives the order in time, because note() writes them all in the
        // same ISO form and in UTC.
        std::sort(recent.begin(), recent.end(),
                  [](const Entry *a, const Entry *b) { return a->updatedAt > b->updatedAt; });
        // Right after seeding, a seeded user gets the contract, the checklist and the handbook,
        // then the 47 scans from 300 down to 254. The deleted notes are newer but were filtered
        // out above.
        if (recent.size() > 50) recent.resize(50);
        for (const Entry *entry : recent)
            documents.push_back(record(*entry, person));
    } else if (scope == QLatin1String("mine")) {
        if (folderId) {
            const auto found = _folders.find(*folderId);
            // A folder that is missing or in the bin is a 404, one that exists but is closed to
            // the person a 403. Both are settled before anything is collected.
            if (found == _folders.end() || inBin(found->second)) return libraryNotFound();
            if (!global && !visible(found->second, person.id)) return libraryForbidden();
            // The chain from the top down to the shown folder.
            Json chain = Json::array();
            std::optional<int64_t> at = *folderId;
            while (at) {
                const auto step = _folders.find(*at);
                if (step == _folders.end()) break;
                // Climbing meets the folders from the bottom up, so each is put in front: starting
                // at "Design" the chain becomes "Design", then "Projects", "Design".
                chain.insert(chain.begin(), Json{{"id", step->second.id}, {"name", step->second.name.toStdString()}});
                at = step->second.parent;
            }
            reply["breadcrumb"] = chain;
            reply["folder"] = record(found->second, person);
        }
        take([&](const Entry &entry) {
            if (inBin(entry)) return false;
            if (!global && !visible(entry, person.id)) return false;
            if (!query.isEmpty()) {
                // A search goes to any depth. Without a folder it covers the person's own entries,
                // so "logo" finds "Logo.png" two folders down; within a folder it covers what is
                // below it, whoever owns it.
                return matches(entry) && (!folderId || within(entry, *folderId)) &&
                       (global || entry.owner == person.id || folderId);
            }
            // Without a query only direct children are listed. At the top these are the person's
            // own entries; things shared by others appear under the "shared" scope instead.
            if (folderId) return entry.parent == folderId;
            return !entry.parent && (global || entry.owner == person.id);
        });
    } else {
        return libraryRefusal("unknown_scope", QStringLiteral("This view does not exist."), 404);
    }
    reply["folders"] = folders;
    reply["documents"] = documents;
    return FakeReply::json(reply);
}

// Removes for good, with everything below a folder and whoever owns it. It asks no questions about
// rights or the bin, so the caller has to.
void FileLibrary::purge(bool folder, int64_t id) {
    if (folder) {
        // The ids are gathered first because the recursive calls erase from the map being looped
        // over here.
        std::vector<int64_t> children;
        for (const auto &[childId, entry] : _folders) {
            if (entry.parent == id) children.push_back(childId);
        }
        for (const int64_t child : children)
            purge(true, child);
        for (auto it = _documents.begin(); it != _documents.end();) {
            // erase() hands back the next position; moving on from the erased one would be
            // invalid.
            it = it->second.parent == id ? _documents.erase(it) : std::next(it);
        }
        _folders.erase(id);
    } else {
        _documents.erase(id);
    }
}

// The handlers keep a bare pointer to this library, so it must outlive the routes. The free
// install function arranges that by letting who hold a shared pointer, which the routes registered
// through the helper below copy.
void FileLibrary::install(FakeWorkspaceServer &server, Who who) {
    // Every route: the person first (401 without one), then the handler.
    const auto on = [this, &server, who](const QByteArray &method, const QString &pattern,
                                         std::function<FakeReply(const FakeRequest &, const Person &)> handler) {
        server.route(method, pattern, [who, handler](const FakeRequest &request) {
            // Asked anew for each request, so the handlers work with the person of that request
            // and never run without one.
            const std::optional<Person> person = who(request);
            if (!person) return TestWorkspace::unauthenticated();
            return handler(request, *person);
        });
    };

    // Listings.
    on("GET", QStringLiteral("/api/v1/files"), [this](const FakeRequest &request, const Person &person) {
        return listing(request, person, QStringLiteral("mine"));
    });
    on("GET", QStringLiteral("/api/v1/files/scope/*"), [this](const FakeRequest &request, const Person &person) {
        return listing(request, person, segmentFromEnd(request, 0));
    });
    on("GET", QStringLiteral("/api/v1/files/recycle"), [this](const FakeRequest &request, const Person &person) {
        return listing(request, person, QStringLiteral("recycle"));
    });

    // Creating.
    on("POST", QStringLiteral("/api/v1/files/folders"), [this](const FakeRequest &request, const Person &person) {
        const QString name = JsonValues(request.json).text("name").trimmed();
        if (name.isEmpty()) return libraryRefusal("name_required", QStringLiteral("Enter a name."));
        const std::optional<int64_t> parent = folderField(request.json, "parent_id");
        // No parent means the person's own top level, which needs no further right. A given folder
        // must exist outside the bin and be editable, either owned or through an editor grant.
        if (parent) {
            Entry *target = folder(*parent);
            if (!target || inBin(*target)) return libraryNotFound();
            if (!editable(*target, person.id)) return libraryForbidden();
        }
        // A clash is refused with a free name to offer: a second "Reports" at the top gets the
        // suggestion "Reports (1)". Blank documents and uploads take the free name by themselves
        // instead.
        if (nameTaken(true, parent, name, 0, person.id)) {
            return libraryRefusal("name_taken", QStringLiteral("A folder named “%1” already exists here.").arg(name),
                                  422, {{"suggested_name", freeName(true, parent, name, person.id).toStdString()}});
        }
        const int64_t id = addFolder(name, parent, person.id);
        return FakeReply::json({{"folder", record(_folders[id], person)}}, 201);
    });
    on("POST", QStringLiteral("/api/v1/files/blank"), [this](const FakeRequest &request, const Person &person) {
        const QString type = JsonValues(request.json).text("type");
        QString name;
        if (type == QLatin1String("docx")) name = QStringLiteral("Untitled document.docx");
        if (type == QLatin1String("xlsx")) name = QStringLiteral("Untitled spreadsheet.xlsx");
        if (type == QLatin1String("pptx")) name = QStringLiteral("Untitled presentation.pptx");
        // The name is still empty when the type was none of the three, so this check covers a
        // missing type and an unknown one alike.
        if (name.isEmpty()) return libraryRefusal("invalid_type", QStringLiteral("Choose a document type."));
        const std::optional<int64_t> parent = folderField(request.json, "folder_id");
        if (parent) {
            Entry *target = folder(*parent);
            if (!target || inBin(*target)) return libraryNotFound();
            if (!editable(*target, person.id)) return libraryForbidden();
        }
        // A second blank text document in the same place becomes "Untitled document (1).docx"
        // without a refusal. The last argument is the size recorded for it.
        const int64_t id = addDocument(freeName(false, parent, name, person.id), parent, person.id, 6144);
        return FakeReply::json({{"document", record(_documents[id], person)}}, 201);
    });

    // Rename, move, delete: the same for both kinds.
    const auto renameEntry = [this](Entry *entry, const FakeRequest &request, const Person &person) {
        if (!entry || inBin(*entry)) return libraryNotFound();
        if (entry->owner != person.id) return libraryForbidden();
        const QString name = JsonValues(request.json).text("name").trimmed();
        if (name.isEmpty()) return libraryRefusal("name_required", QStringLiteral("Enter a name."));
        // The entry's own id is left out of the check, so changing only the letter case of a name
        // works although names compare without case.
        if (nameTaken(entry->folder, entry->parent, name, entry->id, entry->owner)) {
            return libraryRefusal(
                "name_taken", QStringLiteral("“%1” already exists here.").arg(name), 422,
                {{"suggested_name", freeName(entry->folder, entry->parent, name, entry->owner).toStdString()}});
        }
        entry->name = name;
        note(*entry, person, QStringLiteral("renamed it to ") + name);
        return FakeReply::json({{"ok", true}});
    };
    // Moving needs ownership of the entry and edit rights on the destination. Without a folder_id
    // the entry goes to the top.
    const auto moveEntry = [this](Entry *entry, const FakeRequest &request, const Person &person) {
        if (!entry || inBin(*entry)) return libraryNotFound();
        if (entry->owner != person.id) return libraryForbidden();
        const std::optional<int64_t> target = folderField(request.json, "folder_id");
        if (target) {
            Entry *destination = folder(*target);
            if (!destination || inBin(*destination)) return libraryNotFound();
            if (!editable(*destination, person.id)) return libraryForbidden();
            // A folder cannot go into itself or below itself.
            for (std::optional<int64_t> at = target; entry->folder && at;) {
                // Climbs from the destination to the top: moving "Projects" into "Design" meets
                // "Projects" on the second step and is refused. This keeps the folders free of
                // loops, which the climbs in inBin(), visible() and the listings need in order to
                // end. Documents skip it, as nothing lies below them.
                if (*at == entry->id) {
                    return libraryRefusal("invalid_move", QStringLiteral("A folder cannot be moved into itself."));
                }
                const Entry *step = folder(*at);
                at = step ? step->parent : std::nullopt;
            }
        }
        // Checked against the destination, with the entry itself left out, so a move to the folder
        // it is already in succeeds.
        if (nameTaken(entry->folder, target, entry->name, entry->id, entry->owner)) {
            return libraryRefusal("name_taken", QStringLiteral("“%1” already exists there.").arg(entry->name));
        }
        entry->parent = target;
        note(*entry, person, QStringLiteral("moved it"));
        return FakeReply::json({{"ok", true}});
    };
    const auto trashEntry = [this](Entry *entry, const Person &person) {
        if (!entry || inBin(*entry)) return libraryNotFound();
        if (entry->owner != person.id) return libraryForbidden();
        // Only this entry is marked; the contents of a folder follow through inBin() and come back
        // with it. The clock is the one note() uses but counts from a later start, so later
        // deletions get later times. updatedAt and the activity stay as they were.
        entry->deletedAt =
            QDateTime(QDate(2025, 3, 8), QTime(12, 0), Qt::UTC).addSecs(++_clock * 60).toString(Qt::ISODate);
        return FakeReply::json({{"ok", true}});
    };
    on("PATCH", QStringLiteral("/api/v1/files/folders/*"),
       [this, renameEntry](const FakeRequest &request, const Person &person) {
           return renameEntry(folder(idFromEnd(request, 0)), request, person);
       });
    on("PATCH", QStringLiteral("/api/v1/files/*"),
       [this, renameEntry](const FakeRequest &request, const Person &person) {
           return renameEntry(document(idFromEnd(request, 0)), request, person);
       });
    on("POST", QStringLiteral("/api/v1/files/folders/*/move"),
       [this, moveEntry](const FakeRequest &request, const Person &person) {
           // The id is the second segment from the end here, because "move" follows it.
           return moveEntry(folder(idFromEnd(request, 1)), request, person);
       });
    on("POST", QStringLiteral("/api/v1/files/*/move"),
       [this, moveEntry](const FakeRequest &request, const Person &person) {
           return moveEntry(document(idFromEnd(request, 1)), request, person);
       });
    on("DELETE", QStringLiteral("/api/v1/files/folders/*"),
       [this, trashEntry](const FakeRequest &request, const Person &person) {
           return trashEntry(folder(idFromEnd(request, 0)), person);
       });
    on("DELETE", QStringLiteral("/api/v1/files/*"),
       [this, trashEntry](const FakeRequest &request, const Person &person) {
           return trashEntry(document(idFromEnd(request, 0)), person);
       });

    // Stars and copies.
    on("POST", QStringLiteral("/api/v1/files/stars/*/*"), [this](const FakeRequest &request, const Person &person) {
        // The path ends in the kind and the id, as in "stars/files/12", so the kind is at 1 and
        // the id at 0.
        Entry *found = entry(segmentFromEnd(request, 1), idFromEnd(request, 0));
        if (!found || inBin(*found) || !visible(*found, person.id)) return libraryNotFound();
        // One call sets the star and the next removes it; the answer tells the new state. Stars
        // belong to each person and are not noted, so they do not move a document up in "recent".
        if (found->starredBy.contains(person.id)) {
            found->starredBy.remove(person.id);
        } else {
            found->starredBy.insert(person.id);
        }
        return FakeReply::json({{"starred", found->starredBy.contains(person.id)}});
    });
    on("POST", QStringLiteral("/api/v1/files/copy/*/*"), [this](const FakeRequest &request, const Person &person) {
        Entry *found = entry(segmentFromEnd(request, 1), idFromEnd(request, 0));
        if (!found || inBin(*found) || !visible(*found, person.id)) return libraryNotFound();
        // A copy of the entry, so that what is read below does not depend on the map while a new
        // entry is added to it.
        const Entry source = *found;
        const int dot = source.folder ? -1 : int(source.name.lastIndexOf(QLatin1Char('.')));
        // The suffix goes before the ending: "Logo.png" becomes "Logo (copy).png", and a second
        // copy "Logo (copy) (1).png" through freeName().
        const QString copyName = dot > 0 ? source.name.left(dot) + QStringLiteral(" (copy)") + source.name.mid(dot)
                                         : source.name + QStringLiteral(" (copy)");
        const QString name = freeName(source.folder, source.parent, copyName, person.id);
        if (source.folder) {
            addFolder(name, source.parent, person.id);
        } else {
            // The new document belongs to the person copying and starts afresh, with its own
            // version 1 and without the source's grants, stars or comments.
            addDocument(name, source.parent, person.id, source.size, source.mime);
        }
        return FakeReply::json({{"ok", true}}, 201);
    });

    // The recycle bin.
    on("POST", QStringLiteral("/api/v1/files/recycle/*/*/restore"),
       [this](const FakeRequest &request, const Person &person) {
           Entry *found = entry(segmentFromEnd(request, 2), idFromEnd(request, 1));
           // Only an entry that was deleted itself can be restored. Something inside a deleted
           // folder answers 404 here and returns when that folder does.
           if (!found || found->deletedAt.isEmpty()) return libraryNotFound();
           if (found->owner != person.id) return libraryForbidden();
           std::optional<int64_t> parent = found->parent;
           if (parent) {
               const Entry *home = folder(*parent);
               if (!home || inBin(*home)) parent = std::nullopt; // its folder is gone: back to the top
           }
           QString name = found->name;
           // A name in the body replaces the old one, so after a clash the client can repeat the
           // call with the suggested name. Without one the old name is kept.
           if (request.json.is_object() && request.json.contains("name"))
               name = JsonValues(request.json).text("name").trimmed();
           if (name.isEmpty()) return libraryRefusal("name_required", QStringLiteral("Enter a name."));
           // The name may have been taken while the entry was in the bin. The check uses the place
           // worked out above, which can differ from the old folder. This clash answers 409,
           // unlike the 422 of create and rename.
           if (nameTaken(found->folder, parent, name, found->id, found->owner)) {
               return libraryRefusal(
                   "name_taken", QStringLiteral("“%1” already exists where it would be restored.").arg(name), 409,
                   {{"suggested_name", freeName(found->folder, parent, name, found->owner).toStdString()}});
           }
           // Nothing is changed before all checks have passed, so a refused restore leaves the
           // entry in the bin as it was.
           found->name = name;
           found->parent = parent;
           found->deletedAt.clear();
           note(*found, person, QStringLiteral("restored it"));
           return FakeReply::json({{"ok", true}});
       });
    on("DELETE", QStringLiteral("/api/v1/files/recycle/*/*"), [this](const FakeRequest &request, const Person &person) {
        const QString kind = segmentFromEnd(request, 1);
        Entry *found = entry(kind, idFromEnd(request, 0));
        if (!found || found->deletedAt.isEmpty()) return libraryNotFound();
        if (found->owner != person.id) return libraryForbidden();
        // Both arguments are passed by value, so purge() can erase the entry they came from; found
        // must not be used after this call.
        purge(found->folder, found->id);
        return FakeReply::empty(204);
    });

    // Downloads: an address outside the API, fetched without the token.
    on("GET", QStringLiteral("/api/v1/files/*/download"), [this](const FakeRequest &request, const Person &person) {
        Entry *found = document(idFromEnd(request, 1));
        if (!found || !visible(*found, person.id)) return libraryNotFound();
        // Answers an address instead of the content. The client fetches it with a second request,
        // which the next route serves.
        return FakeReply::json({{"url", ("/downloads/files/" + QString::number(found->id)).toStdString()}});
    });
    server.route("GET", QStringLiteral("/downloads/files/*"), [this](const FakeRequest &request) {
        Entry *found = document(idFromEnd(request, 0));
        if (!found) return FakeReply::text("Not found", 404, "text/plain");
        // The body is made from the name, so its length has nothing to do with the recorded size.
        // The attachment header makes a browser save it rather than show it.
        return FakeReply::text(("Contents of " + found->name + "\n").toUtf8(), 200, "text/plain; charset=utf-8")
            .withHeader("Content-Disposition", "attachment");
    });

    // Details: activity, versions, comments.
    on("GET", QStringLiteral("/api/v1/files/activity/*/*"), [this](const FakeRequest &request, const Person &person) {
        Entry *found = entry(segmentFromEnd(request, 1), idFromEnd(request, 0));
        // There is no bin check, so the activity of a deleted entry can still be read by those who
        // can see it.
        if (!found || !visible(*found, person.id)) return libraryNotFound();
        Json list = Json::array();
        for (const Json &item : found->activity)
            list.push_back(item);
        return FakeReply::json({{"activity", list}});
    });
    on("GET", QStringLiteral("/api/v1/files/*/versions"), [this](const FakeRequest &request, const Person &person) {
        Entry *found = document(idFromEnd(request, 1));
        if (!found || !visible(*found, person.id)) return libraryNotFound();
        Json list = Json::array();
        for (const Json &version : found->versions)
            list.push_back(version);
        return FakeReply::json({{"versions", list}, {"current_version", int64_t(found->versions.size())}});
    });
    on("POST", QStringLiteral("/api/v1/files/*/versions/*/restore"),
       [this](const FakeRequest &request, const Person &person) {
           // In "files/12/versions/34/restore" the document id is at 3 from the end and the
           // version id at 1.
           Entry *found = document(idFromEnd(request, 3));
           if (!found || !visible(*found, person.id)) return libraryNotFound();
           if (!editable(*found, person.id)) return libraryForbidden();
           const int64_t versionId = idFromEnd(request, 1);
           const auto version =
               std::find_if(found->versions.begin(), found->versions.end(),
                            [versionId](const Json &v) { return JsonValues(v).number("id") == versionId; });
           if (version == found->versions.end()) return libraryNotFound();
           // Restoring adds to the history instead of rewinding it: with three versions, restoring
           // the first makes a version 4 that has the size of version 1.
           found->size = JsonValues(*version).number("size");
           // Must come before addVersion(): it sets the time the new version copies, and it still
           // reads through the iterator, which inserting into the versions can invalidate.
           note(*found, person, QStringLiteral("restored version %1").arg(JsonValues(*version).number("version_no")));
           addVersion(*found, person.name);
           return FakeReply::json({{"ok", true}});
       });
    on("GET", QStringLiteral("/api/v1/files/*/comments"), [this](const FakeRequest &request, const Person &person) {
        Entry *found = document(idFromEnd(request, 1));
        if (!found || !visible(*found, person.id)) return libraryNotFound();
        Json list = Json::array();
        // Each comment is copied, because can_delete depends on who asks and must not end up in
        // the stored one.
        for (Json comment : found->comments) {
            comment["can_delete"] = JsonValues(comment).number("author_id") == person.id;
            list.push_back(comment);
        }
        return FakeReply::json({{"comments", list}, {"can_comment", true}});
    });
    on("POST", QStringLiteral("/api/v1/files/*/comments"), [this](const FakeRequest &request, const Person &person) {
        Entry *found = document(idFromEnd(request, 1));
        if (!found || !visible(*found, person.id)) return libraryNotFound();
        const QString body = JsonValues(request.json).text("body").trimmed();
        if (body.isEmpty()) return libraryRefusal("body_required", QStringLiteral("Write a comment first."));
        // Counts UTF-16 units after trimming, so exactly 5000 pass and a character outside the
        // basic plane, such as most emoji, counts as two.
        if (body.size() > 5000) return libraryRefusal("body_too_long", QStringLiteral("The comment is too long."));
        found->comments.push_back({{"id", _nextComment++},
                                   {"author", person.name.toStdString()},
                                   {"author_id", person.id},
                                   {"avatar_url", ""},
                                   {"body", body.toStdString()}});
        // A comment counts as a change: it updates updatedAt and so brings the document to the
        // front of "recent".
        note(*found, person, QStringLiteral("commented"));
        return FakeReply::json({{"ok", true}}, 201);
    });
    on("DELETE", QStringLiteral("/api/v1/files/*/comments/*"),
       [this](const FakeRequest &request, const Person &person) {
           // In "files/12/comments/7" the document id is at 2 from the end and the comment id at
           // 0.
           Entry *found = document(idFromEnd(request, 2));
           if (!found || !visible(*found, person.id)) return libraryNotFound();
           const int64_t commentId = idFromEnd(request, 0);
           const auto comment =
               std::find_if(found->comments.begin(), found->comments.end(),
                            [commentId](const Json &c) { return JsonValues(c).number("id") == commentId; });
           if (comment == found->comments.end()) return libraryNotFound();
           // Only the author may delete a comment; the document's owner gets a 403 for someone
           // else's. This agrees with the can_delete of the listing.
           if (JsonValues(*comment).number("author_id") != person.id) return libraryForbidden();
           found->comments.erase(comment);
           return FakeReply::empty(204);
       });

    // Sharing.
    const auto members = [this](const Entry &entry) {
        Json list = Json::array();
        for (const Grant &grant : entry.grants) {
            const auto person = _people.find(grant.userId);
            list.push_back({{"id", grant.id},
                            {"user_id", grant.userId},
                            {"name", personName(grant.userId).toStdString()},
                            {"email", person == _people.end() ? "" : person->second.email.toStdString()},
                            {"avatar_url", ""},
                            {"role", grant.role.toStdString()}});
        }
        return list;
    };
    on("GET", QStringLiteral("/api/v1/files/share/users"), [this](const FakeRequest &request, const Person &person) {
        const QString query = request.queryItem(QStringLiteral("q")).trimmed();
        Json users = Json::array();
        for (const auto &[id, known] : _people) {
            // Matches the name only, not the email. An empty query is contained in every name, so
            // it lists everybody but the person asking.
            if (id == person.id || !known.name.contains(query, Qt::CaseInsensitive)) continue;
            users.push_back({{"value", id}, {"label", known.name.toStdString()}, {"avatar_url", ""}});
        }
        return FakeReply::json({{"users", users}});
    });
    on("GET", QStringLiteral("/api/v1/files/share/*/*/members"),
       [this, members](const FakeRequest &request, const Person &person) {
           Entry *found = entry(segmentFromEnd(request, 2), idFromEnd(request, 1));
           if (!found || !visible(*found, person.id)) return libraryNotFound();
           // Anyone who can see the entry may read its members; can_manage tells the client
           // whether the two routes below would accept a change.
           return FakeReply::json(
               {{"can_manage", found->owner == person.id}, {"roles", rolesList()}, {"members", members(*found)}});
       });
    on("POST", QStringLiteral("/api/v1/files/share/*/*/members"),
       [this, members](const FakeRequest &request, const Person &person) {
           Entry *found = entry(segmentFromEnd(request, 2), idFromEnd(request, 1));
           if (!found || !visible(*found, person.id)) return libraryNotFound();
           if (found->owner != person.id) return libraryForbidden();
           const int64_t userId = JsonValues(request.json).number("user_id");
           const QString role = JsonValues(request.json).text("role");
           // The person asking is the owner at this point, so refusing their own id keeps the
           // owner from getting a grant on the entry.
           if (!_people.count(userId) || userId == person.id) {
               return libraryRefusal("invalid_user", QStringLiteral("Choose a person of this workspace."));
           }
           if (role != QLatin1String("viewer") && role != QLatin1String("editor")) {
               return libraryRefusal("invalid_role", QStringLiteral("Choose a role."));
           }
           // One grant per person: sharing again with someone changes the role and keeps the
           // grant's id, so an id the client already holds stays usable.
           const auto grant = std::find_if(found->grants.begin(), found->grants.end(),
                                           [userId](const Grant &g) { return g.userId == userId; });
           if (grant == found->grants.end()) {
               found->grants.push_back({_nextGrant++, userId, role});
           } else {
               grant->role = role;
           }
           note(*found, person, QStringLiteral("shared it with ") + personName(userId));
           return FakeReply::json({{"members", members(*found)}});
       });
    on("DELETE", QStringLiteral("/api/v1/files/share/*/*/members/*"),
       [this, members](const FakeRequest &request, const Person &person) {
           // With the grant's id last, the entry's id moves to 2 from the end and its kind to 3,
           // as in "share/files/12/members/5".
           Entry *found = entry(segmentFromEnd(request, 3), idFromEnd(request, 2));
           if (!found || !visible(*found, person.id)) return libraryNotFound();
           if (found->owner != person.id) return libraryForbidden();
           const int64_t grantId = idFromEnd(request, 0);
           // Looks only at this entry's grants. An id that is not among them removes nothing and
           // still gets the current list, so repeating the call does no harm.
           std::erase_if(found->grants, [grantId](const Grant &g) { return g.id == grantId; });
           return FakeReply::json({{"members", members(*found)}});
       });
    on("GET", QStringLiteral("/api/v1/files/folder-tree"), [this](const FakeRequest &, const Person &person) {
        Json list = Json::array();
        // Builds a flat list in display order, each folder directly followed by its subfolders one
        // level deeper. It is a std::function because the lambda has to call itself. A seeded user
        // gets "Archive", "Launch plans" and "Projects" at depth 0, "Design" at 1, then "Reports"
        // at 0.
        const std::function<void(std::optional<int64_t>, int)> walk = [&](std::optional<int64_t> parent, int depth) {
            std::vector<const Entry *> children;
            for (const auto &[id, entry] : _folders) {
                // Offers only folders that the create, move and upload routes would accept as a
                // destination, that is editable ones outside the bin.
                if (entry.parent == parent && !inBin(entry) && editable(entry, person.id)) children.push_back(&entry);
            }
            std::sort(children.begin(), children.end(),
                      [](const Entry *a, const Entry *b) { return a->name.compare(b->name, Qt::CaseInsensitive) < 0; });
            for (const Entry *child : children) {
                list.push_back({{"id", child->id}, {"name", child->name.toStdString()}, {"depth", depth}});
                walk(child->id, depth + 1);
            }
        };
        walk(std::nullopt, 0);
        return FakeReply::json({{"folders", list}});
    });

    // Library uploads.
    on("POST", QStringLiteral("/api/v1/files/upload/preflight"),
       [this](const FakeRequest &request, const Person &person) {
           // Checks name, size and folder before any part is sent, and stores nothing. The finish
           // route checks the folder again, since it may have been deleted or closed to the person
           // in between.
           const QString name = JsonValues(request.json).text("filename").trimmed();
           const int64_t size = JsonValues(request.json).number("size");
           if (name.isEmpty()) return libraryRefusal("invalid_request", QStringLiteral("The file has no name."));
           // Accepts 1 up to and including uploadLimit; an empty file gets the same refusal as one
           // that is too large.
           if (size < 1 || size > uploadLimit) {
               return libraryRefusal("too_large",
                                     QStringLiteral("%1 is larger than this workspace accepts.").arg(name));
           }
           const std::optional<int64_t> parent = folderField(request.json, "folder_id");
           if (parent) {
               Entry *target = folder(*parent);
               if (!target || inBin(*target)) return libraryNotFound();
               if (!editable(*target, person.id)) return libraryForbidden();
           }
           return FakeReply::json({{"ok", true}});
       });
    on("GET", QStringLiteral("/api/v1/files/upload/status"),
       [this](const FakeRequest &request, const Person &) { return parts.status(request); });
    // Parts are kept by the parts object under the upload's id and do not show in the library
    // until the finish route makes a document of them.
    on("POST", QStringLiteral("/api/v1/files/upload/chunk"),
       [this](const FakeRequest &request, const Person &) { return parts.chunk(request); });
    on("POST", QStringLiteral("/api/v1/files/upload/finish"), [this](const FakeRequest &request, const Person &person) {
        const JsonValues values(request.json);
        const QString id = values.text("uploadId");
        const int64_t total = values.number("total");
        const QString name = values.text("filename").trimmed();
        if (name.isEmpty() || total < 1)
            return libraryRefusal("invalid_request", QStringLiteral("The request is not valid."), 400);
        // A repeated finish for the same id gets the stored record again instead of a second
        // document. This comes before the parts are counted, so the answer does not depend on them
        // still being held.
        const auto done = _finished.find(id);
        if (done != _finished.end()) return FakeReply::json(done->second);
        const QList<int64_t> held = parts.parts(id);
        // Both the count and the last index must fit: for a total of 3, parts 0 and 2 fail on the
        // count and parts 0, 1 and 3 on the last index. The total is at least 1 here, so last() is
        // not reached with an empty list.
        if (held.size() != total || (total > 0 && held.last() != total - 1)) {
            return libraryRefusal("incomplete_upload", QStringLiteral("Some parts of the upload are missing."), 409);
        }
        const std::optional<int64_t> parent = folderField(request.json, "folder_id");
        if (parent) {
            Entry *target = folder(*parent);
            if (!target || inBin(*target)) return libraryNotFound();
            if (!editable(*target, person.id)) return libraryForbidden();
        }
        const int64_t documentId =
            addDocument(freeName(false, parent, name, person.id), parent, person.id, parts.byteCount(id));
        ++finishedUploads;
        Json made = record(_documents[documentId], person);
        // Remembered only after everything succeeded, so an upload refused above can be finished
        // by a later call with the same id.
        _finished[id] = made;
        return FakeReply::json(made, 201);
    });
}

namespace files_routes {

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace) {
    // Shared by the routes, so it lives exactly as long as they do.
    const auto library = std::make_shared<FileLibrary>();
    // Both seeds run before the routes exist, so the first request already finds the files. Each
    // also adds its own folder and contract shared by person 3.
    library->seed(1);
    library->seed(2);
    // The workspace is held by reference and must outlive the routes, while the library is held by
    // the shared pointer captured here. The person comes from the workspace's own user data, not
    // from the library's list of people; a request without a user gives none and so a 401.
    const auto who = [&workspace, library](const FakeRequest &request) -> std::optional<FileLibrary::Person> {
        const Json user = workspace.userOf(request);
        if (user.is_null()) return std::nullopt;
        const Json me = JsonValues(JsonValues(user).obj("me")).obj("user");
        return FileLibrary::Person{JsonValues(me).number("id"), JsonValues(me).text("name"),
                                   JsonValues(me).text("email")};
    };
    library->install(server, who);
}

} // namespace files_routes

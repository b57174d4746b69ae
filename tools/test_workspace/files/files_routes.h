#pragma once
// The file library of the local test workspace, in memory: folders and documents with owners,
// stars, direct shares, a recycle bin, versions, activity and comments, and the chunked library
// uploads (preflight, status, chunks, finish). Tests make one of their own, fill it and look at it;
// the test workspace installs one seeded with a small library for every signed-in user.
//
//     FileLibrary library;
//     const int64_t reports = library.addFolder(QStringLiteral("Reports"), std::nullopt, 7);
//     library.install(server, [](const FakeRequest &) { return FileLibrary::Person{7, "Ada", "ada@example.test"}; });

#include "fake_workspace_server.h"
#include "upload_routes.h"

#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class TestWorkspace;

class FileLibrary {
public:
    struct Person {
        int64_t id = 0;
        QString name;
        QString email;
    };
    // The signed-in person of a request, or none (answered 401).
    using Who = std::function<std::optional<Person>(const FakeRequest &)>;

    struct Grant {
        int64_t id = 0;
        int64_t userId = 0;
        QString role; // "viewer" or "editor"
    };
    struct Entry {
        int64_t id = 0;
        bool folder = false;
        QString name;
        std::optional<int64_t> parent;
        int64_t owner = 0;
        QString updatedAt;
        QString deletedAt; // empty while not in the recycle bin
        int64_t size = 0;
        QString mime;
        QSet<int64_t> starredBy;
        bool restricted = false;
        std::vector<Grant> grants;
        std::vector<Json> versions;
        std::vector<Json> comments;
        std::vector<Json> activity;
    };

    FileLibrary();

    // People the sharing dialog finds, and whose names the records show.
    void addPerson(Person person);
    // A sample library owned by the person: folders, documents, a share from another person.
    void seed(int64_t ownerId);

    int64_t addFolder(const QString &name, std::optional<int64_t> parent, int64_t ownerId);
    int64_t addDocument(const QString &name, std::optional<int64_t> folder, int64_t ownerId, int64_t size = 1024,
                        const QString &mime = {});
    Entry *folder(int64_t id);
    Entry *document(int64_t id);
    // The entry of a kind ("folders" or "files").
    Entry *entry(const QString &kind, int64_t id);

    void install(FakeWorkspaceServer &server, Who who);

    // The parts of library uploads (status and chunks), as the chat uploads keep theirs.
    ChatUploadStore parts{ChatUploadStore::Options{.keepBytes = false}};
    // Finish requests that made a document.
    int finishedUploads = 0;
    // The largest file the preflight accepts.
    int64_t uploadLimit = 2LL * 1024 * 1024 * 1024;

private:
    FakeReply listing(const FakeRequest &request, const Person &person, const QString &scope) const;
    Json record(const Entry &entry, const Person &person) const;
    bool visible(const Entry &entry, int64_t userId) const;
    bool editable(const Entry &entry, int64_t userId) const;
    bool inBin(const Entry &entry) const;
    // Names are unique per folder, and at the top level per owner.
    bool nameTaken(bool folder, std::optional<int64_t> parent, const QString &name, int64_t except,
                   int64_t owner) const;
    QString freeName(bool folder, std::optional<int64_t> parent, const QString &name, int64_t owner) const;
    QString personName(int64_t id) const;
    void note(Entry &entry, const Person &person, const QString &what);
    void addVersion(Entry &entry, const QString &by);
    void purge(bool folder, int64_t id);

    std::map<int64_t, Entry> _folders;
    std::map<int64_t, Entry> _documents;
    std::map<int64_t, Person> _people;
    std::map<QString, Json> _finished; // upload id -> document record made by its finish
    int64_t _nextFolder = 1;
    int64_t _nextDocument = 1;
    int64_t _nextGrant = 1;
    int64_t _nextComment = 1;
    int64_t _nextVersion = 1;
    int64_t _clock = 0;
};

namespace files_routes {

// A seeded library for the test workspace's users (401 without a signed-in token).
void install(FakeWorkspaceServer &server, const TestWorkspace &workspace);

} // namespace files_routes

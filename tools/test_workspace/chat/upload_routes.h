#pragma once
// The chat upload routes of the local test workspace, over an in-memory store of parts: the status
// of an upload (the chunk indexes held), one chunk at a time, and the finish that turns the parts
// into a chat attachment. Tests use the store directly to look at what arrived and to mix faults
// into the answers.
//
//     ChatUploadStore uploads;
//     uploads.install(server);
//     server.route("GET", ChatUploadStore::kStatusPath, FakeReply::json({{"parts", {0, 1}}})); // a lie

#include "fake_workspace_server.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class TestWorkspace;

class ChatUploadStore {
public:
    static constexpr auto kStatusPath = "/api/v1/chat/upload/status";
    static constexpr auto kChunkPath = "/api/v1/chat/upload/chunk";
    static constexpr auto kFinishPath = "/api/v1/chat/upload/finish";

    struct Options {
        // Keep the bytes of every part (tests compare them); without, only their lengths and digests,
        // so that large uploads stay flat in memory.
        bool keepBytes = true;
    };

    ChatUploadStore() : ChatUploadStore(Options{}) {}
    explicit ChatUploadStore(Options options) : _options(options) {}

    // Installs the three routes; a request that allowed() refuses gets the workspace's 401. The store
    // must live as long as the server answers.
    void install(FakeWorkspaceServer &server, std::function<bool(const FakeRequest &)> allowed = {});

    FakeReply status(const FakeRequest &request) const;
    FakeReply chunk(const FakeRequest &request);
    FakeReply finish(const FakeRequest &request);

    // What the workspace holds of an upload.
    QList<int64_t> parts(const QString &uploadId) const;
    // The parts joined in index order (with keepBytes).
    QByteArray bytes(const QString &uploadId) const;
    int64_t byteCount(const QString &uploadId) const;
    // Finish requests that made or repeated an attachment of the upload.
    int finishes(const QString &uploadId) const;
    // Chunk requests received (every upload, refused ones included).
    int chunkRequests() const { return _chunkRequests; }

private:
    struct Part {
        QByteArray bytes;
        int64_t length = 0;
    };
    struct Upload {
        std::map<int64_t, Part> parts;
        Json attachment; // null until finished
        int finishes = 0;
    };

    Options _options;
    std::map<QString, Upload> _uploads;
    int _chunkRequests = 0;
};

namespace upload_routes {

// The routes for the seeded users of the test workspace (401 without a signed-in token).
void install(FakeWorkspaceServer &server, const TestWorkspace &workspace);

} // namespace upload_routes

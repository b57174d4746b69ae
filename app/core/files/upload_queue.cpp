/*
 * Supplies the chat side of a resumable upload queue: the checks a file must pass, the extra
 * fields of its finish request, its stored form and where its result goes. chatUse() bundles these
 * as settings and callbacks, and the UploadQueue constructor hands them to ResumableUploadQueue.
 * The jobs are made as UploadJob, either by add() or from a stored entry. takeFinish must have set
 * a job's attachment before the finished callback passes it to the draft join. UploadQueuePart
 * ties one queue to a session, where UploadQueue::of() finds it.
 */
#include "core/files/upload_queue.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

constexpr int64_t kMebibyte = 1048576;

// A stored whole number or null; anything else makes the entry unreadable.
std::optional<int64_t> storedOptionalInteger(const Json &map, const char *key) {
    // A missing key and a stored null both mean "no value", while 0 stays a value of its own. A
    // fraction such as 3.5 or the text "3" throws instead of being converted.
    const auto found = map.find(key);
    if (found == map.end() || found->is_null()) return std::nullopt;
    if (found->is_number_integer()) return found->get<int64_t>();
    throw FormatException(QStringLiteral("The saved upload has an unreadable \"%1\".").arg(QLatin1String(key)));
}

// The cast is unchecked. It holds because both places that make jobs for this queue, the restore
// callback and makeJob in add(), create an UploadJob; a new source of jobs must do the same.
UploadJob &chatJob(QueuedUpload &job) { return static_cast<UploadJob &>(job); }
const UploadJob &chatJob(const QueuedUpload &job) { return static_cast<const UploadJob &>(job); }

// Refuses what the workspace would not take: an empty file, one above the workspace's limit, one
// of more than 200,000 chunks.
QCoro::Task<> admitChatFile(Session &session, ResumableUploadQueue::Queued job) {
    const int64_t length = job->size;
    if (length == 0) throw FormatException(upload_queue::emptyFileMessage());
    const Json settings = JsonValues(session.me()).obj("settings");
    const int64_t limit = JsonValues(JsonValues(settings).obj("files")).number("max_upload_mb");
    // The limit counts in units of 1,048,576 bytes: with a limit of 25, a file of 26,214,400 bytes
    // passes and one byte more is refused. A limit of zero or below switches this check off.
    if (limit > 0 && length > limit * kMebibyte) throw FormatException(upload_queue::limitMessage(job->name, limit));
    // Rounds up: 6,291,457 bytes make (6,291,457 + 6,291,455) / 6,291,456 = 2 chunks. The count is
    // worked out here because total() clamps to kMaxChunks and so could never show that a file is
    // over it.
    if ((length + UploadJob::kChunkBytes - 1) / UploadJob::kChunkBytes > UploadJob::kMaxChunks) {
        throw FormatException(upload_queue::tooLargeMessage());
    }
    co_return;
}

ResumableUploadQueue::Use chatUse(UploadQueue::DraftJoin joinDraft) {
    return {
        .key = QLatin1String(UploadQueue::kKey),
        // An unreadable stored queue is kept here, so that saving the queue does not write over what
        // might still be recovered by hand.
        .setAsideKey = QStringLiteral("uploads-unreadable:"),
        .statusPath = UploadQueue::kStatusPath,
        .chunkPath = UploadQueue::kChunkPath,
        .finishPath = UploadQueue::kFinishPath,
        .chunkBytes = UploadJob::kChunkBytes,
        .chunkTimeout = 30s,
        .finishTimeout = 3600s,
        .sourceChangedMessage = upload_queue::sourceChangedMessage(),
        .shortReadMessage = upload_queue::shortReadMessage(),
        .restore = [](const Json &entry) -> ResumableUploadQueue::Queued {
            return std::make_shared<UploadJob>(UploadJob::fromJson(entry));
        },
        .admit = admitChatFile,
        .beforeRun = {},
        .finishFields =
            [](const QueuedUpload &queued, Json &body) {
                // These names belong to the request and differ from those of the stored form in
                // data(), so the two can change separately. The parent is not sent; it only serves
                // to find the draft in the finished callback.
                const UploadJob &job = chatJob(queued);
                body["conversationId"] = job.conversationId;
                body["is_voice"] = job.voice;
                if (job.durationMs) body["duration_ms"] = *job.durationMs;
            },
        .takeFinish =
            [](QueuedUpload &job, const Json &reply) {
                const Json attachment = JsonValues(reply).obj("attachment");
                // Checked before the job is touched: a reply without a path leaves the attachment
                // unset, so finished() stays false.
                if (JsonValues(attachment).text("path").isEmpty()) {
                    throw FormatException(upload_queue::noAttachmentMessage());
                }
                chatJob(job).attachment = attachment;
            },
        .finish = ResumableUploadQueue::Finish::HandedOn,
        .confirmsFinish = false,
        .unconfirmedMessage = {},
        // Returns only once the draft is stored: until then the job (and its attachment) stays queued.
        .finished = [joinDraft](Session &session, ResumableUploadQueue::Queued queued) -> QCoro::Task<> {
            // This lambda is no coroutine, so a missing join throws at the call itself and not
            // from the returned task.
            if (!joinDraft) throw StateException(QStringLiteral("Chat drafts are not available."));
            const UploadJob &job = chatJob(*queued);
            // Dereferencing the attachment relies on takeFinish having stored it, or on fromJson
            // having restored it.
            return joinDraft(session, job.conversationId, job.parentId, *job.attachment);
        },
    };
}

// Adapts the queue to the session's component interface by forwarding each call; flush() maps to
// persist(). The queue is a direct member, so it lives exactly as long as this part.
class UploadQueuePart final : public SessionComponent {
public:
    UploadQueuePart(Session &session, UploadQueue::DraftJoin join) : queue(session, std::move(join)) {}

    QCoro::Task<> restored() override { return queue.restored(); }
    QCoro::Task<> flush() override { return queue.persist(); }
    QCoro::Task<> close() override { return queue.close(); }
    QCoro::Task<> purge() override { return queue.purge(); }
    bool busy() const override { return queue.busy(); }

    UploadQueue queue;
};

} // namespace

// ---- UploadJob ---------------------------------------------------------------------------------

int64_t UploadJob::total() const { return chunkCount(kChunkBytes, kMaxChunks); }

// Passes the same chunk size as total(), since the number of chunks and their lengths must agree.
int64_t UploadJob::chunkLength(int64_t index) const { return chunkLengthAt(index, kChunkBytes); }

Json UploadJob::data() const {
    Json map = Json::object();
    map["id"] = json::fromQString(id);
    map["name"] = json::fromQString(name);
    map["path"] = json::fromQString(path);
    map["size"] = size;
    map["conversation"] = conversationId;
    // An absent parent or duration is written as null, which storedOptionalInteger() reads back as
    // absent.
    map["parent"] = parentId ? Json(*parentId) : Json(nullptr);
    map["voice"] = voice;
    map["duration"] = durationMs ? Json(*durationMs) : Json(nullptr);
    // Stored so that a job whose upload finished, but whose draft was not yet joined, is still
    // finished() after a restart.
    map["attachment"] = attachment ? *attachment : Json(nullptr);
    return map;
}

UploadJob UploadJob::fromJson(const Json &map) {
    if (!map.is_object()) throw FormatException(QStringLiteral("The saved upload is not a record."));
    const JsonValues values(map);
    UploadJob job;
    job.id = values.text("id");
    // The id names a file in the upload folder and travels unencoded in the requests' queries.
    if (!resumable_upload_queue::isUploadId(job.id)) {
        throw FormatException(QStringLiteral("The saved upload has no valid id."));
    }
    job.name = values.text("name");
    job.path = values.text("path");
    job.size = values.number("size");
    job.conversationId = values.number("conversation");
    job.parentId = storedOptionalInteger(map, "parent");
    job.durationMs = storedOptionalInteger(map, "duration");
    job.voice = values.flag("voice");
    const Json attachment = values.obj("attachment");
    // finished() only asks whether an attachment is present, so an empty object must not be stored
    // as one; it would make an unfinished upload look complete.
    if (!attachment.empty()) job.attachment = attachment;
    // The flag and the phase are set together so that they agree.
    job.paused = true;
    job.phase = UploadPhase::paused;
    return job;
}

// ---- UploadQueue -------------------------------------------------------------------------------

UploadQueue &UploadQueue::of(Session &session) {
    auto *part = session.components().ensure<UploadQueuePart>(upload_queue::kComponent);
    // The component under this name may be of another type; without this check the next line would
    // dereference null.
    if (!part) throw std::logic_error("the chat uploads slot holds a stand-in");
    return part->queue;
}

SessionPlug UploadQueue::store(DraftJoin joinDraft) {
    // The join is captured by value and copied into each part, so the plug can make parts for
    // several sessions.
    return {upload_queue::kComponent, [joinDraft](Session &session) -> std::unique_ptr<SessionComponent> {
                return std::make_unique<UploadQueuePart>(session, joinDraft);
            }};
}

UploadQueue::UploadQueue(Session &session, DraftJoin joinDraft, CopyFunctions copies, QObject *parent)
    : ResumableUploadQueue(session, chatUse(std::move(joinDraft)), std::move(copies), parent) {}

QList<UploadQueue::Job> UploadQueue::jobs() const {
    // The list is a copy, but its entries share ownership with the queue: a job taken from it is
    // the queued job itself and stays alive after leaving the queue.
    QList<Job> jobs;
    jobs.reserve(queued().size());
    for (const Queued &job : queued()) jobs << std::static_pointer_cast<UploadJob>(job);
    return jobs;
}

QCoro::Task<> UploadQueue::add(QList<NamedFile> files, int64_t conversationId, std::optional<int64_t> parentId,
                               bool voice, std::optional<int64_t> durationMs) {
    // A factory rather than one job, because a call can bring several files and each needs a job
    // of its own. It sets only what the files have in common.
    std::function<Queued()> makeJob = [conversationId, parentId, voice, durationMs]() -> Queued {
        auto job = std::make_shared<UploadJob>();
        job->conversationId = conversationId;
        job->parentId = parentId;
        job->voice = voice;
        job->durationMs = durationMs;
        return job;
    };
    return addFiles(std::move(files), std::move(makeJob));
}

QList<UploadQueue::Job> UploadQueue::forChat(int64_t conversationId, std::optional<int64_t> parentId) const {
    QList<Job> found;
    for (const Job &job : jobs()) {
        // Comparing the optionals covers the main conversation too: no parent equals no parent,
        // but never equals parent 5.
        if (job->conversationId == conversationId && job->parentId == parentId) found << job;
    }
    return found;
}

namespace upload_queue {

QString emptyFileMessage() { return QStringLiteral("Empty files cannot be attached."); }
QString tooLargeMessage() { return QStringLiteral("This file is too large."); }
QString sourceChangedMessage() {
    return QStringLiteral("The source file changed or is no longer available. Remove it and attach the file again.");
}
QString shortReadMessage() { return QStringLiteral("This file could not be read completely."); }
QString noAttachmentMessage() { return QStringLiteral("The workspace did not return an attachment."); }
QString limitMessage(const QString &name, int64_t limitMb) {
    return name + QStringLiteral(" exceeds the workspace limit of ") + QString::number(limitMb) + QStringLiteral(" MB.");
}

} // namespace upload_queue

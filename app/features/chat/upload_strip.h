#pragma once
// The row above the composer's input: what will travel with the next message of one conversation
// or thread. First the queue's error as a notice (nothing while there is none), then one list of
// items: the composer's own single upload (a dictation being transcribed), each upload of the
// account's queue for this conversation and thread with its pause or resume and remove buttons,
// and each finished attachment of the draft with its remove button. It keeps no state of its own:
// it redraws on every change of the queue and whenever the composer sets what it shows.
//
//     auto *strip = new UploadStrip(UploadQueue::of(session), conversationId, parentId);
//     strip->setAttachments(draft->attachments());
//     strip->setOnRemoveAttachment([draft](const Json &attachment) { ... });   // none while busy

#include "core/base/file_upload_progress.h"
#include "core/base/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class Notice;
class OrvelUploadPill;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class UploadQueue;
struct UploadJob;

class UploadStrip : public QWidget {
    Q_OBJECT
public:
    UploadStrip(UploadQueue &queue, int64_t conversationId, std::optional<int64_t> parentId = std::nullopt,
                QWidget *parent = nullptr);

    // Compact pills, or none to follow the layout (compact on the desktop layout).
    void setCompact(std::optional<bool> compact);
    bool compact() const;
    // The draft's finished attachments (a list of maps).
    void setAttachments(Json attachments);
    // Removes one finished attachment; none disables the remove buttons.
    void setOnRemoveAttachment(std::function<void(const Json &attachment)> onRemove);
    // The composer's own single upload, shown first without buttons; none hides it.
    void setProgress(std::optional<FileUploadProgress> progress);

    // The parts, for tests.
    Notice *notice() const { return _notice; }
    QScrollArea *list() const { return _list; }
    // The pill of a queued upload by its id, or null.
    OrvelUploadPill *pill(const QString &uploadId) const;
    QAbstractButton *pauseButton(const QString &uploadId) const;
    QAbstractButton *removeButton(const QString &uploadId) const;
    // The chips of the finished attachments, in draft order.
    QList<QWidget *> attachmentChips() const;

    // Updates every item from the queue and the fields; runs on each change of the queue.
    void rebuild();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct JobItem {
        OrvelUploadPill *pill = nullptr;
        QAbstractButton *pause = nullptr;
        QAbstractButton *remove = nullptr;
        bool compact = true;
    };

    JobItem makeJobItem(const std::shared_ptr<UploadJob> &job, bool compact);
    QWidget *makeChip(const Json &attachment, bool compact);
    int buttonSize() const;

    QPointer<UploadQueue> _queue;
    int64_t _conversationId;
    std::optional<int64_t> _parentId;
    std::optional<bool> _compact;
    Json _attachments = Json::array();
    std::function<void(const Json &)> _onRemoveAttachment;
    std::optional<FileUploadProgress> _progress;

    Notice *_notice;
    QScrollArea *_list;
    QWidget *_row;
    QHBoxLayout *_items;
    OrvelUploadPill *_progressPill = nullptr;
    std::map<QString, JobItem> _jobItems;
    QList<QWidget *> _chips;
};

#pragma once
// The one sweep of retained upload copies that nothing refers to any more, shared by every queue
// that keeps copies in the upload folder (the chat attachments and the file library).
//
// A queue derives from RetainedCopyHolder and names the copies it holds in memory; the sweep
// deletes a copy in the upload folder only when no holder of this process names it and no stored
// value of the store mentions it (so the queues of other accounts and stored entries that could not
// be read keep theirs).
//
//     class LibraryUploads : public Notifier, public RetainedCopyHolder {
//         QSet<QString> heldCopyIds() const override;   // every job's id and every copy being made
//     };
//     co_await retained_copies::sweep(store);             // after a restore, after a purge

#include <QSet>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class Store;

class RetainedCopyHolder {
public:
    RetainedCopyHolder(const RetainedCopyHolder &) = delete;
    RetainedCopyHolder &operator=(const RetainedCopyHolder &) = delete;

    // The upload ids (the copies' file names) this holder needs now, including copies being made.
    virtual QSet<QString> heldCopyIds() const = 0;

protected:
    // Registers the holder for every sweep of this process until it is destroyed.
    RetainedCopyHolder();
    virtual ~RetainedCopyHolder();
};

namespace retained_copies {

// Every registered holder's ids.
QSet<QString> heldIds();
// How many holders are registered now.
int holderCount();

// Deletes the copies in the upload folder that no holder names and no stored value of the store
// mentions, and that were made before the sweep started. Returns how many went. A failure reaches
// the caller only.
QCoro::Task<int> sweep(std::shared_ptr<Store> store);

} // namespace retained_copies

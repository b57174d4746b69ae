/*
 * Wraps one child widget in a layout without margins and holds the listener's cancel action for
 * the region's lifetime.
 */
#include "ui/attachment_paste_region.h"

#include <QVBoxLayout>

namespace attachment_paste_stub {
Cancel listenAttachmentPaste(std::function<void(const QStringList &)>, std::function<void(std::exception_ptr)>) {
    return [] {};
}
} // namespace attachment_paste_stub

AttachmentPasteRegion::AttachmentPasteRegion(QWidget *child, bool enabled, std::function<void(const QStringList &)> onFiles,
                                             std::function<void(std::exception_ptr)> onError, QWidget *parent)
    : QWidget(parent), _enabled(enabled),
      _cancel(attachment_paste_stub::listenAttachmentPaste(std::move(onFiles), std::move(onError))) {
    setFocusPolicy(Qt::NoFocus); // the child's own fields keep their focus behaviour
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The child must not be null; from here on the region owns it and deletes it.
    child->setParent(this);
    layout->addWidget(child);
}

AttachmentPasteRegion::~AttachmentPasteRegion() {
    // Calling an empty std::function would throw, hence the test.
    if (_cancel) _cancel();
}

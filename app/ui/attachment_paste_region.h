#pragma once
// The hook through which a platform that delivers paste events to the page would hand pasted files
// to a composer. On the desktop platforms the listener registers nothing: files on the clipboard
// reach the composers through their own paste commands. The region never takes the focus itself.

#include <QStringList>
#include <QWidget>
#include <exception>
#include <functional>

namespace attachment_paste_stub {
using Cancel = std::function<void()>;
// Registers nothing and returns a cancel action that does nothing.
Cancel listenAttachmentPaste(std::function<void(const QStringList &)> onFiles, std::function<void(std::exception_ptr)> onError);
} // namespace attachment_paste_stub

class AttachmentPasteRegion : public QWidget {
    Q_OBJECT
public:
    AttachmentPasteRegion(QWidget *child, bool enabled, std::function<void(const QStringList &)> onFiles,
                          std::function<void(std::exception_ptr)> onError, QWidget *parent = nullptr);
    ~AttachmentPasteRegion() override;

    bool enabled() const { return _enabled; }

private:
    bool _enabled;
    attachment_paste_stub::Cancel _cancel;
};

#pragma once
// "Details" of a library folder or document, shown as the application's modal: owner, size and
// version, and three panels (activity, versions, comments). A version can be downloaded or, with
// the right to edit, restored as a new version; comments can be read, added and deleted. Only the
// last panel asked for is shown, however the replies arrive.

#include "core/base/async.h"
#include "core/files/library_item.h"
#include "features/files/file_sheet_frame.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class ContentCard;
class OrvelButton;
class OrvelInput;
class QLabel;
class QVBoxLayout;
class Session;

class FileDetailsDialog : public QWidget {
    Q_OBJECT
public:
    enum Panel { Activity = 0, Versions = 1, Comments = 2 };

    FileDetailsDialog(Session &session, LibraryItem item, QWidget *parent = nullptr);
    ~FileDetailsDialog() override;

    int panel() const { return _panel; }
    const Json &panelData() const { return _data; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    const QString &error() const { return _error; }
    // Opens a version's address outside the application; QDesktopServices unless a test sets one.
    void setUrlOpener(std::function<bool(const QUrl &)> open) { _openUrl = std::move(open); }

    QCoro::Task<> showPanel(int panel);
    QCoro::Task<> load();
    // One write at a time (a comment, its deletion, a restore), then the panel reloads; a failure
    // shows as the error.
    using Write = std::function<QCoro::Task<>(Session &)>;
    QCoro::Task<> write(Write send, bool clearComment);

private:
    void rebuild();
    QWidget *activityRow(const Json &entry);
    QWidget *versionRow(const Json &entry);
    QWidget *commentRow(const Json &entry);
    QCoro::Task<> restoreVersion(Json entry);
    QCoro::Task<> deleteComment(Json entry);

    QPointer<Session> _session;
    LibraryItem _item;
    FileSheetFrame _frame;
    int _panel = Activity;
    async::Generation _generation;
    Json _data = Json::object();
    bool _loading = false;
    bool _busy = false;
    QString _error;
    std::function<bool(const QUrl &)> _openUrl;

    QLabel *_info = nullptr;
    QList<OrvelButton *> _panelButtons;
    QVBoxLayout *_rows = nullptr;
    QWidget *_composer = nullptr;
    OrvelInput *_comment = nullptr;
    OrvelButton *_send = nullptr;
};

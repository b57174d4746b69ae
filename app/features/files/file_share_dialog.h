#pragma once
// "Manage access" of a library folder or document, shown as the application's modal: who has
// direct access and with which role; a manager adds people found by name with a role, changes a
// member's role and removes a member. Others see the members only.

#include "core/base/async.h"
#include "core/files/library_item.h"
#include "features/files/file_sheet_frame.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvelButton;
class OrvelInput;
class OrvelSelect;
class QLabel;
class QVBoxLayout;
class Session;

namespace async {
class Debouncer;
}

class FileShareDialog : public QWidget {
    Q_OBJECT
public:
    FileShareDialog(Session &session, LibraryItem item, QWidget *parent = nullptr);
    ~FileShareDialog() override;

    const Json &access() const { return _access; }
    const Json &results() const { return _results; }
    const QString &error() const { return _error; }
    const QString &role() const { return _role; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    OrvelInput *searchField() const { return _search; }

    QCoro::Task<> load();
    void searchPeople(const QString &text);
    // Adds or changes a member (user, role), or removes the grant.
    QCoro::Task<> write(int64_t user, QString role, std::optional<int64_t> remove);

private:
    bool canManage() const;
    QCoro::Task<> runSearch(QString text);
    QCoro::Task<> confirmRemove(Json member);
    QWidget *memberTile(const Json &member);
    void rebuild();

    QPointer<Session> _session;
    LibraryItem _item;
    FileSheetFrame _frame;
    Json _access = Json::object();
    Json _results = Json::array();
    QString _error;
    QString _role;
    bool _loading = true;
    bool _busy = false;
    async::Generation _searches;
    async::Debouncer *_debounce;
    QString _pendingSearch;

    QWidget *_manage = nullptr;
    OrvelInput *_search = nullptr;
    OrvelSelect *_roles = nullptr;
    QLabel *_viewOnly = nullptr;
    QVBoxLayout *_rows = nullptr;
};

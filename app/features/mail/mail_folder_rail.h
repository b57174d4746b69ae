#pragma once
// The folder rail of the mail page: "Folders", one row per unified role with its unread count,
// "Drafts" and "Outbox", then each mailbox under a header that folds its folders away (its sync
// state shows while it needs attention or has no folders; only subscribed folders get rows), and
// "Connect mailbox" at the end. The row of the current view is marked. The rows are made again
// only when what they show changed.

#include "core/base/json.h"

#include <QScrollArea>
#include <QSet>
#include <cstdint>
#include <functional>

class QVBoxLayout;

class MailFolderRail : public QScrollArea {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString &viewKey)> navigate;
        std::function<void(int64_t mailboxId)> toggleMailbox;
        std::function<void()> connectMailbox;
    };

    explicit MailFolderRail(Actions actions, QWidget *parent = nullptr);

    void show(const Json &rail, const QString &view, const QSet<int64_t> &collapsed);

    static constexpr int kWidth = 204;
    // The role's label ("Server drafts" for drafts; any other role its own word) and icon.
    static QString roleLabel(const QString &role);
    static char32_t scopeIcon(const QString &role);
    // A row's count as assistive technology reads it: unread messages for roles and folders, the
    // listed drafts and outbox messages for Drafts and Outbox.
    static QString spokenCount(const QString &viewKey, qint64 count);

private:
    void addRow(const QString &viewKey, const QString &label, char32_t icon, qint64 count, const QString &view);

    Actions _actions;
    QWidget *_content;
    QVBoxLayout *_column;
    QString _shown;
};

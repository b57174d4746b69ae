#pragma once
// The mail rules dialog and its rule editor, over MailRules and MailRuleEditor: the mailbox
// select, the rules of that mailbox in their order (each with "Rule actions": edit, enable or
// disable, move up, move down, delete), "New rule", and the editor built from the workspace's
// vocabulary (conditions, actions, the mailbox's folders for "move_to_folder").
//
//     co_await mail_rules_dialog::mailRules(page, session, controller.mailboxes());

#include "core/base/json.h"

#include "ui/accessible_list_row.h"

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <qcoro/qcorotask.h>

#include "ui/confirm_dialog.h"

class EmptyState;
class MailRuleEditor;
class MailRules;
class Notice;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class QCheckBox;
class QProgressBar;
class QVBoxLayout;
class Session;

// Paints a rule row: its state icon, name, "Active · Applied 3 times", and the actions button.
class MailRuleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the row's "Rule actions" button is.
    static QRect menuRect(const QRect &row);
};

// The list of rules. Each row's painted "Rule actions" button is named by its tooltip, and
// assistive technology finds it as an action of the row, beside the press that edits the rule.
class MailRuleList : public QListView {
    Q_OBJECT
public:
    static inline const QString kRuleActions = QStringLiteral("Rule actions");

    // onEdit and onMenu receive the row; onMenu also the point of the viewport to open at.
    MailRuleList(std::function<void(int)> onEdit, std::function<void(int, QPoint)> onMenu, QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    QAccessibleInterface *rowAccessible(int row) const;
    void editRow(int row) const;
    void openRowMenu(int row) const;

protected:
    bool viewportEvent(QEvent *event) override;

private:
    std::function<void(int)> _onEdit;
    std::function<void(int, QPoint)> _onMenu;
    mutable AccessibleRows _accessibleRows;
};

class MailRulesDialog : public OrvelDialog {
    Q_OBJECT
public:
    MailRulesDialog(QWidget *context, Session &session, Json mailboxes);
    ~MailRulesDialog() override;

    MailRules &rules() const { return *_rules; }
    MailRuleList *list() const { return _list; }
    OrvelButton *newRuleButton() const { return _newRule; }

    // The list actions: "edit", "toggle", "up", "down", "delete".
    QCoro::Task<> action(Json rule, QString key);
    // The "Rule actions" menu of a row, at a point of the list's viewport.
    void showMenu(int row, const QPoint &at);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showState();

    QPointer<Session> _session;
    Json _mailboxes;
    MailRules *_rules;
    OrvelSelect *_mailbox;
    QProgressBar *_progress;
    Notice *_notice;
    MailRuleList *_list;
    EmptyState *_empty;
    OrvelButton *_newRule;
};

class MailRuleEditDialog : public OrvelDialog {
    Q_OBJECT
public:
    MailRuleEditDialog(QWidget *context, Session &session, int64_t mailboxId, Json vocabulary, Json rule, Json folders);
    ~MailRuleEditDialog() override;

    MailRuleEditor &editor() const { return *_editor; }
    OrvelButton *saveButton() const { return _save; }

    void reject() override;

private:
    void build();
    void showState();
    QCoro::Task<> save();
    OrvelSelect *select(const QStringList &choices, const QString &current, std::function<void(const QString &)> change);

    MailRuleEditor *_editor;
    Json _folders;
    OrvelInput *_name;
    OrvelSelect *_match;
    QWidget *_parts;
    QVBoxLayout *_partsColumn;
    QCheckBox *_active;
    QCheckBox *_stop;
    Notice *_notice;
    OrvelButton *_cancel;
    OrvelButton *_save;
    QList<QWidget *> _controls;
};

namespace mail_rules_dialog {

// Shows the rules dialog for the mailboxes (of the rail); completes when it has closed.
QCoro::Task<> mailRules(QWidget *context, Session &session, Json mailboxes);

} // namespace mail_rules_dialog

/*
 * Decides which controls a mail list row offers, what each is called, and how assistive technology
 * reaches them. The row's kind, read from the model, selects the parts; each part's name can
 * depend on further roles such as the flagged or expanded state. The accessible row publishes
 * those names as its actions, then maps a requested name back to a part and passes it to the
 * view's activate. Nothing is cached here, so answers follow the model's current data.
 */
#include "features/mail/mail_row_controls.h"

#include "core/mail/mail_list_model.h"
#include "features/mail/mail_list_view.h"
#include "ui/accessible_list_row.h"

namespace mail_row_controls {

namespace {

using Kind = MailListModel::Kind;

// A role without data converts to 0 and would pass for whichever kind has that value, so partsOf
// and takesFocus reject an invalid index first.
Kind kindOf(const QModelIndex &index) { return Kind(index.data(MailListModel::KindRole).toInt()); }

class RowAccessible : public AccessibleListRow<MailListView> {
public:
    using AccessibleListRow::AccessibleListRow;

    QAccessible::State state() const override {
        QAccessible::State state = rowState();
        if (!state.invalid && !takesFocus(_index)) state.focusable = false;
        return state;
    }
    QStringList actionNames() const override {
        if (!isValid() || !takesFocus(_index)) return {};
        QStringList names;
        if (opens()) names << pressAction();
        for (const Part part : partsOf(_index)) names << name(_index, part);
        return names;
    }
    // The name is the only key back to a part, so it is compared with names computed now: once a
    // row is flagged, its star part answers to "Unstar message" and a late "Star message" does
    // nothing. Names must therefore stay distinct within a row.
    void doAction(const QString &action) override {
        if (!isValid()) return;
        if (action == pressAction() && opens()) {
            _view->activate(_index, Part::Row);
            return;
        }
        for (const Part part : partsOf(_index)) {
            if (name(_index, part) == action) {
                _view->activate(_index, part);
                return;
            }
        }
    }
    QStringList keyBindingsForAction(const QString &action) const override {
        if (action == pressAction()) return {QStringLiteral("Return")};
        return {};
    }

private:
    // A device-queued message does nothing when tapped; "Load more" is its one control.
    bool opens() const {
        const Kind kind = kindOf(_index);
        return kind != Kind::LocalOutbox && kind != Kind::LoadMore;
    }
};

} // namespace

// The order here is also the order in which actions are announced.
QList<Part> partsOf(const QModelIndex &index) {
    if (!index.isValid()) return {};
    switch (kindOf(index)) {
    case Kind::Message:
    case Kind::ThreadChild: {
        QList<Part> parts;
        // A count of 1 gives no thread control; a count of 3 puts it first. Thread children never
        // get one.
        if (kindOf(index) == Kind::Message && index.data(MailListModel::ThreadCountRole).toInt() > 1) parts << Part::Thread;
        parts << Part::Select << Part::Archive << Part::Trash << Part::Star;
        return parts;
    }
    case Kind::Draft: return {Part::Discard};
    case Kind::Outbox: return {Part::Menu};
    case Kind::LocalOutbox: return {Part::MoveToDrafts};
    case Kind::LoadMore: return {Part::LoadMore};
    case Kind::DayLabel:
    case Kind::ThreadLoading: break;
    }
    return {};
}

QString name(const QModelIndex &index, Part part) {
    switch (part) {
    case Part::Thread:
        return index.data(MailListModel::ExpandedRole).toBool() ? QStringLiteral("Collapse conversation")
                                                                : QStringLiteral("Expand conversation");
    case Part::Select: return QStringLiteral("Select ") + index.data(MailListModel::SubjectRole).toString();
    case Part::Archive: return QStringLiteral("Archive message");
    case Part::Trash: return QStringLiteral("Trash message");
    case Part::Star:
        return index.data(MailListModel::FlaggedRole).toBool() ? QStringLiteral("Unstar message") : QStringLiteral("Star message");
    case Part::Discard: return QStringLiteral("Discard draft");
    case Part::Menu: return QStringLiteral("Outbox actions");
    case Part::MoveToDrafts: return QStringLiteral("Move to Drafts");
    case Part::LoadMore: return QStringLiteral("Load more");
    // Row has no name here because opening is offered as the press action instead.
    case Part::Row:
    case Part::None: break;
    }
    return {};
}

bool takesFocus(const QModelIndex &index) {
    if (!index.isValid()) return false;
    const Kind kind = kindOf(index);
    return kind != Kind::DayLabel && kind != Kind::ThreadLoading;
}

QAccessibleInterface *rowAccessible(AccessibleRows &rows, const MailListView *view, int row) {
    return rows.at<RowAccessible>(view, row);
}

void installAccessibility() { AccessibleList<MailListView, RowAccessible>::install(); }

} // namespace mail_row_controls

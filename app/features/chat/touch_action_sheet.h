#pragma once
// The touch layout's sheet of a message's actions, opened by a long press: a row of quick
// reactions (the conversation's default reaction first) with "More emoji…", large tiles for the
// most used actions, a row per further action and, set apart, Delete. It only chooses: it closes
// with the chosen action id for the pane's dispatcher. The desktop never opens it (the hover
// toolbar serves there); it is built here for the phone layout of the same code.
//
//     const auto chosen = co_await message_action_sheet::showMessageActionSheet(this, items, "👍", reactions);

#include "core/base/json.h"
#include "features/chat/message_action_catalogue.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QAbstractButton;

namespace message_action_sheet {

// The six quick reactions: the default first (when not empty), then 👍 ❤️ 😂 🎉 👀 🙏, each once.
QStringList quickReactions(const QString &defaultReaction);
// The tiles: "thread" (else "quote"), then "forward", then "save", as present.
QStringList primaryIds(const QList<MessageActionItem> &items);
// The rows: every other item in catalogue order, without the tiles, "delete", "readers",
// "react-picker" and the "react:" entries.
QStringList rowIds(const QList<MessageActionItem> &items);
// The glyph of an action id ("close-poll" shares "select"'s).
char32_t actionGlyph(const QString &actionId);
// Whether the user's own reaction with the emoji is among the reactions.
bool mine(const Json &reactions, const QString &emoji);

// Shows the sheet over the context's window; completes with the chosen id, or none when dismissed.
QCoro::Task<std::optional<QString>> showMessageActionSheet(QWidget *context, QList<MessageActionItem> items,
                                                           QString defaultReaction, Json reactions);

} // namespace message_action_sheet

class MessageActionSheet : public QDialog {
    Q_OBJECT
public:
    MessageActionSheet(QWidget *context, QList<MessageActionItem> items, QString defaultReaction, Json reactions);

    const std::optional<QString> &chosen() const { return _chosen; }
    // The control that closes the sheet with the id, by its identity key ("message-sheet-" + id).
    QAbstractButton *control(const QString &key) const;
    QStringList keys() const;

private:
    void choose(const QString &actionId);
    QAbstractButton *add(QAbstractButton *button, const QString &key);

    std::optional<QString> _chosen;
    QList<QAbstractButton *> _controls;
};

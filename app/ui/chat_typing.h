#pragma once
// The row between a chat pane's messages and its composer that says who is typing: up to three
// overlapping avatars and a bubble with the typing dots and "Ana is typing…", "Ana, Ben are
// typing…" or "Several people are typing…". It is rebuilt from the conversation's "/live" map and
// takes no space while nobody types. Screen readers hear the label only.

#include "core/base/json.h"

#include <QStringList>
#include <QWidget>

class OrvelAvatar;
class QHBoxLayout;

namespace chat_typing {

// The people typing: "typing_users" when not empty, else one {"name": n} per non-empty entry of
// "typing_names".
Json people(const Json &live);
// Their names: each user's "first" when present (even empty), else "name"; or the non-empty
// "typing_names".
QStringList names(const Json &live);
// "<names joined by ', '> is typing…" / "… are typing…", or "Several people are typing…" from four
// names on; empty without names.
QString label(const QStringList &names);

} // namespace chat_typing

class ChatTypingIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 32;
    static constexpr int kAvatarStep = 22;

    explicit ChatTypingIndicator(QWidget *parent = nullptr);

    // The "/live" map; an empty map shows nothing.
    void setLive(const Json &live);
    QString label() const { return _label; }
    int avatarCount() const { return static_cast<int>(_avatars.size()); }
    const QList<OrvelAvatar *> &avatars() const { return _avatars; }
    QWidget *bubble() const { return _bubble; }

private:
    Json _live = Json::object();
    QString _label;
    QWidget *_avatarGroup;
    QList<OrvelAvatar *> _avatars;
    QWidget *_bubble;
};

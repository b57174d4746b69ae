#pragma once
// The contacts offered under the composer's recipient fields: at most four dense rows, each with
// the contact's avatar, its address and, smaller, its name and where it came from.
//
// The panel belongs to the recipient field it serves as far as the focus goes: it never takes the
// keyboard focus, and a click on it leaves the focus in that field (the field is its focus proxy).
// Otherwise the click would first move the focus away, the composer would drop the suggestions on
// that focus change, and the row under the pointer would be gone before the click ends.
//
// The field keeps the keyboard: Arrow Down and Up move the highlight over the rows (wrapping),
// Enter picks the highlighted row (handled by the composer through `moveHighlight` and `pick`).
// Each row is a button to assistive technology, whose press action picks it.

#include "core/base/json.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <vector>

class QVBoxLayout;

class MailContactRow : public QAbstractButton {
    Q_OBJECT
public:
    MailContactRow(QString email, QString name, QString origin, QWidget *parent = nullptr);

    QString email() const { return _email; }
    // The subtitle: the name (when there is one), " · " and the origin.
    QString subtitle() const;
    bool highlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString _email;
    QString _name;
    QString _origin;
    bool _highlighted = false;
    bool _hovered = false;
};

class MailContactSuggestions : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 48;

    explicit MailContactSuggestions(QWidget *parent = nullptr);

    // Shows the contacts (maps with "email", "name" and "source") for the field, which keeps the
    // focus while the panel is clicked. No row is highlighted.
    void setContacts(const Json &contacts, QWidget *field);
    void clear();

    int count() const { return int(_rows.size()); }
    MailContactRow *row(int index) const;
    // The highlighted row, -1 when none.
    int highlighted() const { return _highlighted; }
    // Moves the highlight by step, wrapping; from no highlight, Down goes to the first row and Up
    // to the last. False when there are no rows.
    bool moveHighlight(int step);

Q_SIGNALS:
    // A row was chosen: clicked, pressed through assistive technology, or picked from the keyboard.
    void picked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void highlight(int index);

    QVBoxLayout *_column;
    std::vector<MailContactRow *> _rows;
    int _highlighted = -1;
};

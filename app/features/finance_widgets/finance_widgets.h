#pragma once
// The controls every finance form is built from: a bordered section card, a responsive field grid,
// an inline notice, a labelled select, a text field that follows a value held elsewhere, a date
// field with its calendar, a record picker that searches the server, and the confirmation of a
// decisive step. They hold no form data: the value shown comes from the caller (as a rule its
// draft) and every change goes back through the caller's callback; the caller sets the new value
// again, which the controls take without disturbing the user's typing.

#include "core/base/json.h"
#include "ui/remote_picker.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class FieldGrid;
class IconButton;
class OrvelSelect;
class QAbstractButton;
class QLabel;
class RequestInput;

struct FinanceSectionOptions {
    QString subtitle = {};
    QWidget *trailing = nullptr; // an icon button at the right end of the title line
};

// A bordered card: the title line (the title, then the trailing button when given), the subtitle
// 5 below it when given, 20 of space, the child (which it takes).
class FinanceSection : public QWidget {
    Q_OBJECT
public:
    using Options = FinanceSectionOptions;
    FinanceSection(const QString &title, QWidget *child, Options options = {}, QWidget *parent = nullptr);
    QLabel *titleLabel() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }

private:
    QLabel *_title;
    QLabel *_subtitle = nullptr;
};

// The field grid: floor(width / minimum column width) columns, 1 to the maximum; cells of
// (width − 16 × (columns − 1)) / columns, 16 apart, runs 18 apart. It takes its children.
class FinanceFields : public QWidget {
    Q_OBJECT
public:
    FinanceFields(QList<QWidget *> children, qreal minColumnWidth = 260, int maxColumns = 3, QWidget *parent = nullptr);
    static int columns(int width, qreal minColumnWidth, int maxColumns);
    static int cellWidth(int width, int columns);
    int columnCount() const;

private:
    FieldGrid *_grid;
};

// A full-width strip with an alert mark and the wrapping message, in the error colours or the
// primary ones. The message is plain text.
class FinanceNotice : public QWidget {
    Q_OBJECT
public:
    FinanceNotice(const QString &message, bool error, QWidget *parent = nullptr);
    QString message() const;
    bool error() const { return _error; }
    QColor tint() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_message;
    bool _error;
};

// A labelled choice among ordered (key, label) options. A value that is no option's key shows as
// no selection (the hint). Choosing reports the option's key, never an empty choice; without an
// on-change callback the select is disabled.
class FinanceSelect : public QWidget {
    Q_OBJECT
public:
    using Choices = QList<std::pair<QString, QString>>; // key, label; listed in this order
    struct Options {
        QString label = {};
        std::optional<QString> value = std::nullopt;
        QString hint = QStringLiteral("Select…");
        Choices options = {};
        std::function<void(const QString &key)> onChanged = {};
    };
    explicit FinanceSelect(Options options, QWidget *parent = nullptr);
    // The caller's rebuild with its current value (an unknown key shows the hint).
    void setValue(const std::optional<QString> &value);
    OrvelSelect *select() const { return _select; }

private:
    OrvelSelect *_select;
    Choices _choices;
};

// A labelled text field that follows a value held by the caller: each keystroke reports the whole
// text; a value set from outside replaces the text (cursor at its end) unless it is exactly what the
// field shows, so the usual round trip of a keystroke through the draft touches nothing.
class FinanceText : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString label = {};
        QString value = {};
        bool enabled = true;
        int maxLines = 1;
        std::function<void(const QString &text)> onChanged = {};
        QWidget *suffix = nullptr;  // a button at the end of the field (which it takes)
        bool sentences = true;      // sentence capitalisation; search boxes pass false
    };
    explicit FinanceText(Options options, QWidget *parent = nullptr);
    void setValue(const QString &value);
    void setEnabled(bool enabled);
    QString text() const;
    RequestInput *input() const { return _input; }

private:
    RequestInput *_input;
};

// A FinanceText of one line with a calendar button ("Choose " and the label) that is active only
// while the field is. The calendar (1 January 1900 to 1 January 2200) opens on the value when it
// reads as an ISO date or date and time in the years 1900 to 2199, else on today; a picked day is
// reported as "YYYY-MM-DD". Typed text is reported as typed: callers check their dates.
class FinanceDate : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString label = {};
        QString value = {};
        bool enabled = true;
        std::function<void(const QString &text)> onChanged = {};
    };
    explicit FinanceDate(Options options, QWidget *parent = nullptr);
    void setValue(const QString &value);
    void setEnabled(bool enabled);
    QString text() const;
    FinanceText *textField() const { return _text; }
    QAbstractButton *calendarButton() const;

private:
    QCoro::Task<> pick();
    QString _label;
    FinanceText *_text;
    IconButton *_calendar;
    std::function<void(const QString &)> _onChanged;
};

namespace finance_widgets {

inline constexpr auto kPickerDebounce = std::chrono::milliseconds(250);

// The search behind a record picker: the query as typed -> the matching rows.
using Search = std::function<QCoro::Task<Json>(QString query)>;

// The calendar's start for a date field's value: the value's date (ISO date, or date and time)
// when its year lies from 1900 to 2199, else today.
QDate financeCalendarStart(const QString &value, QDate today);

// The remote picker's options of a finance record picker: rows of one query, labelled by `label`,
// searched 250 ms after the last keystroke.
remote_picker::Options pickerOptions(const QString &title, std::function<QString(const Json &row)> label);

// Opens the record picker (a dialog 540 × 420 with the title and "Cancel"): it searches at once with
// the empty query, then after each pause in typing; completes with the chosen row, or none when it
// was cancelled or dismissed.
QCoro::Task<std::optional<Json>> financePicker(QWidget *context, std::function<QString(const Json &row)> label,
                                               Search search, QString title);

// Asks a yes-or-no question with "Cancel" and a filled button labelled with the action; true only
// when that button was pressed.
QCoro::Task<bool> financeConfirm(QWidget *context, QString title, QString message,
                                 QString action = QStringLiteral("Confirm"));

} // namespace finance_widgets

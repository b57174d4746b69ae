#pragma once
// A single choice among option items, drawn as an OrvelInput in which the user types to filter the
// options and picks one from a suggestion list under the field; and the same as a form field with
// validation and an error line.

#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class OrvelInput;
class QLabel;
class QListWidget;

struct SelectItem {
    QVariant value;
    QString text; // the item's display text
    bool enabled = true;
};

namespace input {
// The display text of an option's control: a label's or a button's text; for a control with
// children, their display texts joined with " " (empty ones dropped); else "".
QString choiceText(const QWidget *control);
} // namespace input

namespace orvel_select {
inline constexpr int kMaxSuggestions = 50;
// The indices of the items offered for the field text, in list order.
QList<int> suggestions(const QList<SelectItem> &items, const QString &fieldText, const QString &selectedLabel);
} // namespace orvel_select

class OrvelSelect : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QVariant value = {};
        QList<SelectItem> items = {};
        std::function<void(const QVariant &)> onChanged = {}; // none disables the select
        QString label = {};
        QString hint = QStringLiteral("Search options");
    };

    explicit OrvelSelect(Options options, QWidget *parent = nullptr);
    ~OrvelSelect() override;

    // The caller's rebuild: a new value resets the field text unless the value is unchanged and the
    // field has the focus.
    void setValue(const QVariant &value);
    void setItems(QList<SelectItem> items);
    QVariant value() const { return _options.value; }
    QString selectedLabel() const;
    OrvelInput *input() const { return _input; }
    // The suggestion list (shown while the field has the focus) and the highlighted row.
    QListWidget *suggestionList() const { return _list; }
    QList<int> offered() const { return _offered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshSuggestions();
    void pick(int offeredRow);
    void placeList();
    void focusLost();

    Options _options;
    OrvelInput *_input;
    QListWidget *_list;
    QList<int> _offered;
};

class OrvelSelectFormField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QVariant initialValue = {};
        QList<SelectItem> items = {};
        std::function<void(const QVariant &)> onChanged = {};
        QString label = {};
        QString hint = {};          // empty: "Search options"
        std::function<std::optional<QString>(const QVariant &)> validator = {};
    };

    explicit OrvelSelectFormField(Options options, QWidget *parent = nullptr);

    QVariant value() const { return _value; }
    // Runs the validator (as the enclosing form does) and shows its error; true when valid.
    bool validate();
    OrvelSelect *select() const { return _select; }
    QLabel *errorLabel() const { return _error; }

private:
    Options _options;
    QVariant _value;
    OrvelSelect *_select;
    QLabel *_error;
};

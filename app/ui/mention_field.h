#pragma once
// A text input that offers people to mention while "@" and a name are typed. The task comment
// field and the project form give it a local list of people; the discussion composer an
// asynchronous search. Choosing a person writes "@" and the name into the text and reports the
// person; the field then paints that mention and deletes it as one unit (composer_editing).
//
// The suggestions float above the input (at most 8 rows, 220 px high): Arrow Up and Down move the
// highlight and wrap, Enter and Tab choose, Escape dismisses until the text changes again.

#include "core/base/clock.h"
#include "core/base/composer_editing.h"
#include "core/base/json.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvelInput;
class QListView;
class QStandardItemModel;
class MentionSuggestions;

class MentionField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxSuggestions = 8;
    static constexpr auto kLookupDelay = std::chrono::milliseconds(180);

    struct Options {
        // Local people: maps with at least "name" and "avatar_url".
        Json people = Json::array();
        // A search of people by query; when given, the local list is not used.
        std::function<QCoro::Task<Json>(QString query)> lookUp = {};
        std::function<void(const Json &person)> onMention = {};
        std::function<void(const QString &text)> onChanged = {};
        bool enabled = true;
        QString label = {};
        QString hint = {};
        int minLines = 1;
        int maxLines = 1;
        Clock *clock = nullptr; // the lookup's wait; the system clock when none
    };

    explicit MentionField(Options options, QWidget *parent = nullptr);
    ~MentionField() override;

    QString text() const;
    void setText(const QString &text);
    void setEnabled(bool enabled);
    // The editor's value (text, selection, composition) and a way to set text and cursor.
    composer_editing::EditingValue value() const;
    void setValue(const composer_editing::EditingValue &value);

    // The people offered now, at most 8; the highlighted row.
    Json suggestions() const { return _suggestions; }
    int highlighted() const { return _highlighted; }
    // Whether the list shows (the input has the focus and there are rows).
    bool suggestionsShown() const;
    QListView *suggestionList() const { return _list; }
    // The names of the people chosen so far, whose mentions are painted and deleted whole.
    QStringList chosenNames() const;
    // The local people offered (the list may change after the field was made).
    void setPeople(Json people);
    // Replaces the people chosen so far (a composer restoring its draft's mentions).
    void setChosen(Json people);
    // Chooses the row of the suggestions.
    void choose(int row);

    OrvelInput *input() const { return _input; }
    QWidget *editor() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void edited();
    void rebuild();
    void startLookup(QString query);
    QCoro::Task<> runLookup(QString query);
    void placeList();
    bool handleKey(QKeyEvent *event);

    Options _options;
    OrvelInput *_input;
    // Floats in the window's layer while shown, so the window may delete it first.
    QPointer<QWidget> _overlay;
    QListView *_list;
    QStandardItemModel *_rows;
    ClockTimer *_lookupTimer;

    Json _suggestions = Json::array();
    Json _chosen = Json::array();
    int _highlighted = 0;
    bool _dismissed = false;
    bool _applying = false;
    composer_editing::EditingValue _last;
    std::optional<QString> _answeredQuery;
    Json _answer = Json::array();
    QString _pendingQuery;
    uint64_t _generation = 0;
};

#pragma once
// The labelled text field every form, search field and comment box is built from: a rounded box
// with an optional required mark, hint, character counter, prefix icon and suffix control.

#include <QColor>
#include <QMarginsF>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

class OrvelInput : public QWidget {
    Q_OBJECT
public:
    enum class Capitalization { None, Words, Sentences, Characters };

    struct Options {
        QString label = {};          // shown above the box, and the field's accessible name
        QString hint = {};
        std::optional<int> hintMaxLines = std::nullopt;
        bool required = false;
        bool enabled = true;
        bool readOnly = false;
        bool autofocus = false;
        bool bare = false;           // no border, no focus shadow, no default minimum height
        bool obscure = false;        // password entry
        Capitalization capitalization = Capitalization::None;
        bool showLabel = true;
        bool showCounter = true;
        std::optional<qreal> fontSize = std::nullopt;   // 13 on the desktop, 14 otherwise
        std::optional<int> minLines = std::nullopt;
        int maxLines = 1;
        std::optional<int> maxLength = std::nullopt;    // in user-perceived characters
        std::optional<qreal> minHeight = std::nullopt;  // 40 on the desktop, 48 otherwise
        std::optional<qreal> maxHeight = std::nullopt;
        std::optional<char32_t> prefixIcon = std::nullopt;
        QWidget *suffix = nullptr;
        std::optional<QColor> fillColor = std::nullopt;
        std::optional<QMarginsF> padding = std::nullopt;
        std::function<void(const QString &)> onChanged = {};
        std::function<void(const QString &)> onSubmitted = {};
    };

    explicit OrvelInput(Options options, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void setEnabled(bool enabled);
    // The text editor inside the box: a QLineEdit for one line, else a QPlainTextEdit.
    QWidget *field() const;
    QLineEdit *lineEdit() const { return _line; }
    QLabel *labelRow() const { return _label; }
    QLabel *counter() const { return _counter; }
    QWidget *box() const { return _box; }
    const Options &options() const { return _options; }
    // Whether the box is drawn active (primary border): enabled and focused or hovered.
    bool active() const;

Q_SIGNALS:
    void textChanged(const QString &text);
    void submitted(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class InputBox;
    void restyle();
    void edited();
    qreal fontSize() const;

    Options _options;
    QLabel *_label = nullptr;
    QWidget *_box;
    QLineEdit *_line = nullptr;
    QPlainTextEdit *_multi = nullptr;
    QLabel *_counter = nullptr;
    bool _hovered = false;
    bool _enforcing = false;
};

namespace input {
// The number of user-perceived characters of a text.
int characterCount(const QString &text);
} // namespace input

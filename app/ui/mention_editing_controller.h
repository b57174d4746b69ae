#pragma once
// Paints the known mentions of a text field in the theme's primary colour at weight 600, as the
// chat composer, the task comment field and the mention field show them. Nothing is painted while
// an input method composes. The names come from a callback, asked on every repaint, so the caller
// keeps the one list of chosen people.
//
//     new MentionEditingController(editor, [this] { return chosenNames(); });

#include <QStringList>
#include <QSyntaxHighlighter>
#include <functional>

class QPlainTextEdit;

class MentionEditingController : public QSyntaxHighlighter {
    Q_OBJECT
public:
    using Names = std::function<QStringList()>;

    // Paints the editor's document; owned by the editor.
    MentionEditingController(QPlainTextEdit *editor, Names names);

protected:
    void highlightBlock(const QString &text) override;

private:
    QPlainTextEdit *_editor;
    Names _names;
};

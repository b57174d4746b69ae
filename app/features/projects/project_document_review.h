#pragma once
// The workspace's copy of a document that changed while it was being edited here, shown in a
// modal beside the user's edits: its title and its text (selectable, never editable), and the two
// ways out. "Keep my edits" is offered only when the workspace still lets the user edit. Closing
// the modal otherwise chooses nothing.

#include <QString>
#include <QWidget>

class OrvelButton;
class QLabel;
class QPlainTextEdit;

class ProjectDocumentReview : public QWidget {
    Q_OBJECT
public:
    // What the modal closes with (a QString).
    static constexpr auto kUseWorkspace = "workspace";
    static constexpr auto kKeepMine = "mine";

    ProjectDocumentReview(const QString &title, const QString &text, bool canEdit, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return _title; }
    QPlainTextEdit *textView() const { return _text; }
    OrvelButton *useWorkspaceButton() const { return _useWorkspace; }
    // Null when the workspace does not let the user edit.
    OrvelButton *keepMineButton() const { return _keepMine; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void choose(const QString &choice);

    QLabel *_title;
    QPlainTextEdit *_text;
    OrvelButton *_useWorkspace;
    OrvelButton *_keepMine = nullptr;
};

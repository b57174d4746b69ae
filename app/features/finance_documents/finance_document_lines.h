#pragma once
// The lines of a document form, built lazily: a section per line is made only when it is about to
// be seen (a first run, then more as the form scrolls or the focus reaches the last built line), so
// a journal of thousands of lines opens at once. A change of the draft touches only the sections
// whose line changed; a change in the number of lines rebuilds the sections already built.

#include "core/base/json.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

class FinanceDocumentLines : public QWidget {
    Q_OBJECT
public:
    // One line's section, with what it shows and how it follows a new state of its line.
    struct Section {
        QWidget *widget = nullptr;
        // The texts that decide the section's layout (captions, options): a change rebuilds it.
        QString shape;
        // Puts the line's values and the form's editability into the controls.
        std::function<void(const Json &line, bool editable)> refresh;
    };
    // Builds the section of the line at row (the widget is taken).
    using Build = std::function<Section(int row, const Json &line)>;
    // The layout key of a line, as the builder would set it.
    using Shape = std::function<QString(int row, const Json &line)>;

    // The current lines (a list of maps), read where they are kept.
    using Lines = std::function<const Json &()>;

    static constexpr int kChunk = 20;

    FinanceDocumentLines(Lines lines, Build build, Shape shape, QWidget *parent = nullptr);

    // Follows the scroll area the form lies in: sections are added as its end comes near.
    void follow(QScrollArea *scroll);
    // Shows the lines as they are now; `editable` is applied to every built section when it
    // changed, and to sections that are (re)built.
    void sync(bool editable);
    // Drops every section (the next sync builds afresh).
    void clear();

    int lineCount() const { return _count; }
    int builtCount() const { return int(_sections.size()); }
    // The built section of the row, or null.
    QWidget *section(int row) const;
    // Builds sections up to the row (so it can be shown or focused).
    void ensureBuilt(int row);

private:
    void buildUpTo(int count);
    void nearEnd();
    void focusMoved(QWidget *now);

    Lines _lines;
    Build _build;
    Shape _shapeOf;
    QVBoxLayout *_column;
    std::vector<Section> _sections;
    std::vector<Json> _shown; // the line each built section shows
    int _count = 0;
    bool _editable = false;
    QPointer<QScrollArea> _scroll;
};

/*
 * Shows a document's lines as a column of widgets built from the top down in runs, so a long
 * document costs only the sections reached so far. Callers run sync after the data changes; it
 * refreshes the sections whose line differs, or starts again when the number of lines does.
 * Scrolling near the end, moving focus into the last section or calling ensureBuilt extends the
 * column through buildUpTo. Sections and the line copies they were last drawn from share one
 * index, the row.
 */
#include "features/finance_documents/finance_document_lines.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A bad row or a line that is not an object yields a shared empty object, static so that the
// returned reference stays valid.
const Json &lineAt(const Json &lines, int row) {
    static const Json empty = Json::object();
    if (!lines.is_array() || row < 0 || row >= int(lines.size())) return empty;
    const Json &line = lines[size_t(row)];
    return line.is_object() ? line : empty;
}

int countOf(const Json &lines) { return lines.is_array() ? int(lines.size()) : 0; }

} // namespace

FinanceDocumentLines::FinanceDocumentLines(Lines lines, Build build, Shape shape, QWidget *parent)
    : QWidget(parent), _lines(std::move(lines)), _build(std::move(build)), _shapeOf(std::move(shape)),
      _column(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("financeDocumentLines"));
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(16);
    // Tabbing into the last built line brings the next ones, so every line is reachable by keyboard.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusMoved(now); });
}

void FinanceDocumentLines::follow(QScrollArea *scroll) {
    _scroll = scroll;
    if (!scroll) return;
    QScrollBar *bar = scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &FinanceDocumentLines::nearEnd);
    // Added sections lengthen the scroll range, which calls nearEnd again until the built end lies
    // far enough below the view.
    connect(bar, &QScrollBar::rangeChanged, this, &FinanceDocumentLines::nearEnd);
}

QWidget *FinanceDocumentLines::section(int row) const {
    return row >= 0 && row < builtCount() ? _sections[size_t(row)].widget : nullptr;
}

void FinanceDocumentLines::clear() {
    for (Section &section : _sections) {
        section.widget->hide();
        // Deletion waits for the event loop, so a signal handler still running inside the section
        // can finish; hiding takes it off screen at once.
        section.widget->deleteLater();
    }
    _sections.clear();
    _shown.clear();
    _count = 0;
}

void FinanceDocumentLines::sync(bool editable) {
    const Json &lines = _lines();
    const int count = countOf(lines);
    if (count != _count) {
        // Rows moved: every built section may show another line under another number.
        const int keep = std::max(std::min(builtCount(), count), std::min(count, kChunk));
        // The depth already built is kept: with 60 sections built and 59 lines left, 59 are
        // rebuilt. Both fields are set before buildUpTo, which reads the editable flag.
        clear();
        _count = count;
        _editable = editable;
        buildUpTo(keep);
        return;
    }
    const bool editableChanged = editable != _editable;
    _editable = editable;
    for (int row = 0; row < builtCount(); ++row) {
        const Json &line = lineAt(lines, row);
        // Comparing with the stored copy leaves untouched sections alone, unless the editable flag
        // changed, which affects every built one.
        if (!editableChanged && line == _shown[size_t(row)]) continue;
        Section &section = _sections[size_t(row)];
        const QString shape = _shapeOf(row, line);
        if (shape != section.shape) {
            // The layout itself changes: this one section is made again in its place.
            Section fresh = _build(row, line);
            fresh.shape = shape;
            fresh.refresh(line, _editable);
            _column->replaceWidget(section.widget, fresh.widget);
            section.widget->hide();
            section.widget->deleteLater();
            section = std::move(fresh);
        } else {
            section.refresh(line, _editable);
        }
        _shown[size_t(row)] = line;
    }
}

// Rows are built without gaps, so all those before this one are built too.
void FinanceDocumentLines::ensureBuilt(int row) { buildUpTo(std::min(row + 1, _count)); }

void FinanceDocumentLines::buildUpTo(int count) {
    const Json &lines = _lines();
    count = std::min(count, countOf(lines));
    for (int row = builtCount(); row < count; ++row) {
        const Json &line = lineAt(lines, row);
        Section section = _build(row, line);
        section.shape = _shapeOf(row, line);
        section.refresh(line, _editable);
        _column->addWidget(section.widget);
        _sections.push_back(std::move(section));
        _shown.push_back(line);
    }
}

void FinanceDocumentLines::nearEnd() {
    if (!_scroll || builtCount() >= _count) return;
    QScrollBar *bar = _scroll->verticalScrollBar();
    const int margin = std::max(400, _scroll->viewport()->height());
    // The end of what is built comes into view (or is within a screen of it): the next run.
    const QPoint end = mapTo(_scroll->widget(), QPoint(0, height()));
    // With a 900 pixel viewport and the end at 5000, a scroll value of 3000 leaves 1100 and builds
    // nothing; 3300 leaves 800 and builds.
    if (end.y() - bar->value() - _scroll->viewport()->height() < margin) buildUpTo(builtCount() + kChunk);
}

void FinanceDocumentLines::focusMoved(QWidget *now) {
    if (!now || builtCount() >= _count || _sections.empty()) return;
    QWidget *last = _sections.back().widget;
    if (now == last || last->isAncestorOf(now)) buildUpTo(builtCount() + kChunk);
}

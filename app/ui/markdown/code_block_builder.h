#pragma once
// What a Markdown view shows for a code block ("pre"): by default a CodeBlock with the block's
// whole text and its language. A caller may hand the view a builder of its own.

#include "ui/markdown/markdown_document.h"

class QWidget;

class CodeBlockBuilder {
public:
    virtual ~CodeBlockBuilder() = default;

    // The control for a code block of the tree (its code and its language, "" when none).
    virtual QWidget *build(const markdown::Block &block, QWidget *parent) const;
};

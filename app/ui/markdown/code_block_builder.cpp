/*
 * Makes the default control for a Markdown code block, owned by the given parent.
 */
#include "ui/markdown/code_block_builder.h"

#include "ui/markdown/code_block.h"

QWidget *CodeBlockBuilder::build(const markdown::Block &block, QWidget *parent) const {
    return new CodeBlock(block.code, block.language, parent);
}

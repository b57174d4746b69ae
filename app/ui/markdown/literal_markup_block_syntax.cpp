/*
 * Wraps an HTML block's raw lines in a code block, dropping at most one final newline.
 */
#include "ui/markdown/literal_markup_block_syntax.h"

markdown::Block LiteralMarkupBlockSyntax::parse(const QString &lines) {
    markdown::Block block;
    block.kind = markdown::BlockKind::Code;
    block.language = kLanguage;
    block.code = lines;
    if (block.code.endsWith(u'\n')) block.code.chop(1);
    return block;
}

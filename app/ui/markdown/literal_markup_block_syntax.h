#pragma once
// Literal HTML or XML in a message is shown as code, never rendered: the parser's HTML block (the
// same block starts and the same lines) becomes a code block of language "xml".

#include "ui/markdown/markdown_document.h"

class LiteralMarkupBlockSyntax {
public:
    static inline const QString kLanguage = QStringLiteral("xml");

    // The code block for the lines of an HTML block as the parser collected them: the lines joined
    // with line breaks, without a final one.
    static markdown::Block parse(const QString &lines);
};

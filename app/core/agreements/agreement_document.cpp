#include "core/agreements/agreement_document.h"

#include <QTextBlock>
#include <QTextFragment>
#include <QTextImageFormat>

AgreementDocument::AgreementDocument(QObject *parent) : QTextDocument(parent) {}

AgreementDocument::~AgreementDocument() = default;

QVariant AgreementDocument::loadResource(int, const QUrl &) {
    // Reached only for what no addResource call provided: nothing is read from anywhere.
    return {};
}

void AgreementDocument::recordImagePositions() {
    _positions.clear();
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
            const QString name = fragment.charFormat().toImageFormat().name();
            // An image fragment may hold several consecutive pictures of the same name.
            for (int i = 0; i < fragment.length(); ++i) _positions[name].append(fragment.position() + i);
        }
    }
}

void AgreementDocument::setImage(const QString &name, const QImage &image) {
    addResource(QTextDocument::ImageResource, QUrl(name), image);
    for (const int position : _positions.value(name)) markContentsDirty(position, 1);
}

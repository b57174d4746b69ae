#pragma once
// A plain stand-in for the form's fields widget while it is not in this tree (included by one test
// file only: it defines the members). Editing follows
// setEditing, enabled() follows the draft and the upload as the widget's contract says.

#include "core/requester/request_file_upload.h"
#include "core/requester/requester_draft.h"
#include "features/requester/request_form_fields.h"

#include <QLineEdit>
#include <QVariant>

RequestFormFields::RequestFormFields(Session &, RequesterDraft &draft, RequestFileUpload &upload, RequestFormHooks,
                                            QWidget *parent)
    : QWidget(parent) {
    setProperty("draft", QVariant::fromValue<QObject *>(&draft));
    setProperty("upload", QVariant::fromValue<QObject *>(&upload));
    auto *input = new QLineEdit(this);
    input->setObjectName(QStringLiteral("standInInput"));
}

void RequestFormFields::setEditing(bool editing) { setProperty("editing", editing); }

bool RequestFormFields::editing() const { return property("editing").toBool(); }

bool RequestFormFields::enabled() const {
    auto *draft = qobject_cast<RequesterDraft *>(property("draft").value<QObject *>());
    auto *upload = qobject_cast<RequestFileUpload *>(property("upload").value<QObject *>());
    return editing() && draft && draft->editable() && upload && !upload->uploading() && !upload->held();
}

const QString &RequestFormFields::photoError() const {
    static const QString none;
    return none;
}

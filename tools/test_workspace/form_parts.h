#pragma once
// The parts of a multipart/form-data request body, as the workspace's upload routes read them.

#include "fake_workspace_server.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace form_parts {

struct FormPart {
    QString name;
    QString fileName; // empty for a text field
    QByteArray data;
};

// Every part in the order sent; none when the request names no boundary or its body is cut short.
std::vector<FormPart> of(const FakeRequest &request);

} // namespace form_parts

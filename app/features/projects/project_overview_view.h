#pragma once
// The "Overview" section of a project workspace: the project's details, its progress and, when it
// has any, its custom properties, each a titled card of label and value pairs. It draws the last
// overview reply it was given; missing keys show their defaults ("—", "Internal", "No description").

#include "core/base/json.h"

#include <QScrollArea>

class QVBoxLayout;

namespace project_overview {

struct Item {
    QString label;
    QString value;
    bool fullWidth = false;
};
// The items of "Project details", "Progress" and "Properties" (empty without fields).
std::vector<Item> details(const Json &overview);
std::vector<Item> progress(const Json &overview);
std::vector<Item> properties(const Json &overview);

} // namespace project_overview

class ProjectOverviewView : public QScrollArea {
    Q_OBJECT
public:
    explicit ProjectOverviewView(QWidget *parent = nullptr);

    void setOverview(const Json &overview);

private:
    QWidget *_content = nullptr;
};

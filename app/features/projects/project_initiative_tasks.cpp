#include "features/projects/project_initiative_tasks.h"

#include <QLabel>
#include <QVBoxLayout>

ProjectInitiativeTasks::ProjectInitiativeTasks(Session &session, int64_t initiativeId, QWidget *parent)
    : QWidget(parent), _session(session), _initiativeId(initiativeId) {
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(tr("The initiative's tasks show here."), this);
    label->setAccessibleName(label->text());
    layout->addWidget(label);
    layout->addStretch();
}

ProjectInitiativeTasks::~ProjectInitiativeTasks() = default;

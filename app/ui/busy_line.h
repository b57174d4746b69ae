#pragma once
// The thin line that runs under a bar or above a list while work is under way: an indeterminate
// progress bar 2 px high without text. The accessible name, when given, says what is under way.

#include <QString>

class QProgressBar;
class QWidget;

QProgressBar *busyLine(QWidget *parent, const QString &accessibleName = {});

#pragma once

#include <QString>

class QWidget;

// Where a picture named `name` goes (build/screenshots/<name>.png, the folder
// made) when TAVLEM_SCREENSHOTS=1, for a person to look at; empty otherwise.
QString screenshotPath(const QString& name);
// Saves a picture of `widget` there when TAVLEM_SCREENSHOTS=1.
void saveScreenshot(QWidget* widget, const QString& name);

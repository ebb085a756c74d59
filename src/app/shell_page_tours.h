#pragma once

#include "ui/help/page_help.h"

#include <QList>
#include <QString>

// The tours of the shell's six pages: their titles and steps.
namespace ShellPageTours {

// "دليل الرئيسية", "دليل السجل" ... for the page key.
QString titleOf(const QString& pageKey);
// The steps of the page's tour, in order; empty for a page without one.
QList<PageHelpStep> steps(const QString& pageKey);
// The statistics tour keeps steps whose control is not on screen and gives a
// switched section time to lay out.
bool keepsMissingTargets(const QString& pageKey);

} // namespace ShellPageTours

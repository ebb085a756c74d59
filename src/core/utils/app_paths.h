#pragma once

#include <QString>

// Known folders of the installation. Tests point them at a temporary folder so
// that the real database and preferences are never touched.
namespace AppPaths {

// The platform's application-support folder (created when missing).
QString applicationSupportDir();
// The user's documents folder (created when missing).
QString documentsDir();

// Replaces both folders with sub-folders of `root`; an empty root restores the platform's.
void setOverrideRoot(const QString& root);

} // namespace AppPaths

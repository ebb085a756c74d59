#pragma once

#include <QString>

// A file name built from text a person typed (a customer's name): blanks and
// Arabic stay; path separators, "..", control characters and the characters
// file systems reserve become "_"; no leading dot or blank, no trailing dot or
// blank, at most `maxLength` characters (the extension kept), never empty.
namespace SafeFileName {
QString of(const QString& name, int maxLength = 150);
}

#pragma once

#include <QString>

// Log lines go to the debug console as "<mark> [Tag] message"; the mark is optional.
namespace tlog {

enum class Mark { None, Ok, Warn, Error };

void line(const QString& text);
void write(Mark mark, const QString& tag, const QString& message);
inline void info(const QString& tag, const QString& message) { write(Mark::None, tag, message); }
inline void ok(const QString& tag, const QString& message) { write(Mark::Ok, tag, message); }
inline void warn(const QString& tag, const QString& message) { write(Mark::Warn, tag, message); }
inline void error(const QString& tag, const QString& message) { write(Mark::Error, tag, message); }

} // namespace tlog

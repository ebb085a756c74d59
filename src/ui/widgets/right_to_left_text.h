#pragma once

class QPlainTextEdit;

// Makes `edit` read right to left: every line, typed or set, lines up on the
// right edge, even one that starts with a Latin word (a model name). The plain
// text layout places its lines by the document's alignment alone, whatever
// their direction, so without this they keep to the left.
void setRightToLeftText(QPlainTextEdit* edit);

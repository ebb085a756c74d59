#pragma once

class QBoxLayout;
class TavlemBottomSheet;

// A bar pinned above the sheet's scrolling content for the content's heading:
// it stays in place however far the content scrolls, and the panel makes room
// for it. Made on first use.
QBoxLayout* pinSheetHeader(TavlemBottomSheet* sheet);

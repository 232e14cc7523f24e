#pragma once
// What the marks say in words: the strip at the foot of the box and what a
// screen reader hears of Memo1. Plain functions of what the marks show, so
// that they are tested without a window.
#include <QString>
#include <vector>

#include "naming/refusal_rules.h"

namespace quill::app {

// What the strip says of a preview made for other files.
QString outOfDateText();
// What the same strip says while the folder is asked about the lines.
QString checkingText();
// What it says below that while the last batch can be taken back: kept in
// the journal, or (when that could not be written) only while the window is open.
QString undoHintText(bool journaled);

// The accessible description names at most this many lines.
inline constexpr int linesDescribed = 20;

// What the marks show, as far as a screen reader is told.
struct MarksSummary {
    enum class Shown { nothing, checking, outOfDate, marks };
    Shown shown = Shown::nothing;
    std::vector<naming::RefusedPair> named; // the first refused lines, at most linesDescribed
    int refused = 0;                        // the refused lines in all
    int filesWithoutLine = 0;
    naming::FolderRules rules; // of the folder: how long a name may be there
};

// Memo1's accessible description: the state, and which lines would be
// refused and why (the first linesDescribed, then how many more), and how many
// files have no line; empty while nothing is marked.
QString describeMarks(const MarksSummary& marks);

} // namespace quill::app

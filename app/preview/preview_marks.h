#pragma once
// Marks the lines of the preview list that the rename command would refuse.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/preview/marks_text.h"
#include "app/preview/overlays.h"
#include "app/widgets/file_list_box.h"
#include "app/widgets/memo.h"
#include "naming/folder_probe.h"
#include "naming/rename_check.h"

namespace quill::app {

// The background of a marked line (0xRRGGBB).
inline constexpr unsigned markedLineRgb = 0xffcccc;

// Keeps Memo1's marks honest. While the box is empty nothing shows. Its lines
// are checked against the names they were made for: those listed when the
// preview filled the box, or when the user last edited it. While the list
// shows exactly those names, a line the rename command would refuse shows on
// a light red background, and a red frame goes round the box when files have
// no line. Once the list shows other names (a rename went through, the
// show-all toggle listed other files) the lines are out of date: no red, but
// a grey frame and a line at the foot of the box that asks for a new preview.
// A listing of the same names again, a preview or an edit of the box makes
// them current. The text of the box stays as it is.
//
// The marks learn of a new listing from the list box and of every change of
// the box from its document; what changes the folder under an unchanged
// listing the commands tell them (filesRenamed, namesWritten).
//
// What the folder holds is read once per check (a preview, a listing of the
// same names, an edit that makes the lines current, a command that changed
// the folder), on the worker thread; the lines show at once, and until the
// folder has answered the strip at the foot of the box says checkingText()
// and nothing is marked. Edits meanwhile are checked when the answer comes;
// edits afterwards are checked against the same answer, without the folder.
class PreviewMarks : public QObject {
    Q_OBJECT
public:
    enum class State { empty, current, outOfDate };

    PreviewMarks(TMemo& memo, TFileListBox& list, QObject* parent);
    ~PreviewMarks() override;

    // Files were renamed while the list still shows their old names (a
    // rename that stopped part-way, or whose new listing failed).
    void filesRenamed();
    // These names of the folder may have been written or removed.
    void namesWritten(const std::vector<std::string>& names);
    // A line the out-of-date sign adds below its own (empty: none).
    void setUndoHint(const QString& hint);

    State state() const;
    // Whether the folder's answer for the lines is still awaited.
    bool checking() const { return phase_ == Phase::checking; }
    // The refusals the check predicts, in list order, files without a line
    // among them; none unless current.
    std::vector<naming::RefusedPair> refusals() const;
    // Files without a line (the red frame); 0 unless current.
    int filesWithoutLine() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the marks stand. Each change is one of the transitions below:
    //   any                --the box emptied-->                      awaitLines
    //   awaitingLines      --lines come (a preview)-->               check
    //   checking           --the folder answers-->                   checked: marking
    //   checking, marking  --a listing of other names-->             turnOutOfDate
    //   outOfDate          --an edit, or a listing of the same names--> check
    //   checking, marking  --a listing of the same names, or a command
    //                        that changed the folder-->               check
    enum class Phase {
        awaitingLines, // nothing to check: the box is empty (or its lines are not read yet)
        checking,      // lines current, the folder's answer awaited: checkingText() shows
        marking,       // lines current and checked: the marks show
        outOfDate,     // the list shows other names than the lines were made for
    };
    void awaitLines();
    void turnOutOfDate();
    // Asks the folder on the worker thread; marking at once when it answers
    // within a frame, else checking until it does.
    void check(bool checkListed);
    void checked(const std::shared_ptr<struct FolderAnswer>& answer, bool checkListed);

    bool alive() const { return list_ && memo_; }
    // Lines current and the folder's answer there: the marks show.
    bool marking() const;
    void listed();
    void contentsChange(int pos, int removed, int added);
    void readAllLines();
    // Puts what the box shows in line with the check: the frame, the sign,
    // the marked lines and the accessible description.
    void bringUpToDate();
    void putUpLineMarks();
    void describe();
    std::pair<int, int> blocksToMark() const;

    QPointer<TFileListBox> list_;
    QPointer<TMemo> memo_;
    MissingLinesFrame* frame_;
    OutOfDateSign* sign_;
    std::shared_ptr<const naming::FolderProbe> probe_; // of the folder at the last check
    Phase phase_ = Phase::awaitingLines;
    unsigned checks_ = 0;          // checks asked for: an answer for an earlier one is dropped
    naming::RenameCheck check_;    // its listed names: those the lines were made for
    naming::CaseFoldKey spelling_; // of the lines, on the folder at the last check
    int blocks_ = 0;               // the box's block count at the last reading
    // Files were renamed under the listing: the next checks ask for the
    // listed names too, until the next listing.
    bool renamedUnderListing_ = false;
    // How the marks on screen stand, not where the marks are: they lag
    // behind the check, and are being put up.
    bool dirty_ = true;
    bool puttingUp_ = false;
    std::pair<int, int> shown_{0, -1};        // the blocks the marks were last put up for
    std::vector<std::pair<int, int>> marked_; // the selections put up, as positions
    QColor markText_;                         // and the text colour they set
    QString description_;
};

} // namespace quill::app

#pragma once
// What the rename command would refuse, kept current while the preview list is
// edited: the engine behind the marks. What it predicts is the replay of
// naming/refusal_rules.h; this is the same answer found by rechecking only
// what an edit can change.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "naming/refusal_rules.h"

namespace quill::naming {

// Reads the working directory once, calling the visitor with every entry's
// name; false when the reading failed.
using FolderReading = std::function<bool(const std::function<void(std::string_view name)>& visit)>;
// From this many names to ask on, a check of the whole batch reads the
// folder once instead: asked one by one, a million names take two seconds.
inline constexpr std::size_t namesForOneReading = 4096;

// The same prediction kept current while the new names change one by one. A
// change of one name rechecks only the pairs it can affect: those that share
// the old or the new text, and the pairs after them whose name a changed pair
// frees or keeps (a chain of renames), as far as the outcome changes.
//
// The listed names are taken as distinct and present (as one listing gives
// them); when they are not, every change replays the whole batch.
class RenameCheck {
public:
    // A new batch of files: `oldNames` as listed, `exists` for any other name
    // (asked at most once per name until the next setFiles or recheckName).
    // With checkListed the listed names are asked too, for a folder that may
    // have changed since it was listed. Every new name reads empty.
    // With `reading`, a check of many names at once reads the folder instead
    // of asking `exists` for each.
    // `rules` are those of the folder's file system.
    void setFiles(std::vector<std::string> oldNames, NameExists exists, bool checkListed = false,
                  FolderReading reading = {}, FolderRules rules = {});
    // All new names at once; names past the end read empty, names past the
    // file count are ignored.
    void setLines(std::vector<std::string> newNames);
    // The new name of pair k changes (ignored outside 0..fileCount-1).
    void setLine(int k, std::string newName);
    // Lines come or go: lines first..first+removed-1 give way to `inserted`,
    // and every later line moves by the difference, to pair with another
    // file. When lines were removed, the last pairs take the lines that move
    // in from past the batch: lineAt(k) is the new name of pair k then. Only
    // the pairs whose outcome can change are checked again: the new lines,
    // the lines that name a listed file, and what their changes reach.
    void spliceLines(int first, int removed, std::vector<std::string> inserted,
                     const std::function<std::string(int)>& lineAt);
    // The folder may have changed for `name`: asks `exists` again.
    void recheckName(const std::string& name);

    int fileCount() const { return static_cast<int>(old_.size()); }
    // The listed names of the last setFiles.
    const std::vector<std::string>& oldNames() const { return old_; }
    const std::string& oldName(int k) const { return old_[size_t(k)]; }
    const std::string& newName(int k) const { return lines_[size_t(k)]; }
    // 0 when pair k would go through, else the error number of its refusal.
    int code(int k) const {
        const Refusal last = pairs_[size_t(k)].refusal;
        return last == Refusal::none ? 0 : refusalCode(last, rules_);
    }
    Refusal reason(int k) const;
    // Every refusal, in list order.
    std::vector<RefusedPair> refusals() const;
    // How many pairs would be refused.
    int refusedCount() const { return refused_; }

private:
    // Ascending pair numbers, as a vector of them, with the first held in
    // place: most names have one pair, and a million of them would each
    // take a block of the heap.
    class PairNumbers {
    public:
        PairNumbers() = default;
        PairNumbers(const PairNumbers& o)
            : one_(o.one_), size_(o.size_),
              more_(o.more_ ? std::make_unique<std::vector<int>>(*o.more_) : nullptr) {}
        PairNumbers& operator=(const PairNumbers& o) {
            if (this != &o) *this = PairNumbers(o);
            return *this;
        }
        PairNumbers(PairNumbers&&) = default;
        PairNumbers& operator=(PairNumbers&&) = default;

        int* begin() { return more_ ? more_->data() : &one_; }
        int* end() { return begin() + size(); }
        const int* begin() const { return more_ ? more_->data() : &one_; }
        const int* end() const { return begin() + size(); }
        size_t size() const { return more_ ? more_->size() : size_; }
        bool empty() const { return size() == 0; }
        int front() const { return *begin(); }
        void clear() {
            more_.reset();
            size_ = 0;
        }
        void push_back(int k) { insert(end(), k); }
        int* insert(int* at, int k) {
            const auto i = at - begin();
            if (!more_ && size_ == 0) {
                one_ = k;
                size_ = 1;
                return &one_;
            }
            if (!more_) more_ = std::make_unique<std::vector<int>>(1, one_);
            more_->insert(more_->begin() + i, k);
            return more_->data() + i;
        }
        int* erase(int* at) {
            const auto i = at - begin();
            if (!more_) {
                size_ = 0;
                return &one_;
            }
            more_->erase(more_->begin() + i);
            return more_->data() + i;
        }

    private:
        int one_ = 0;
        unsigned size_ = 0; // of one_, while more_ is null
        std::unique_ptr<std::vector<int>> more_;
    };

    struct Name {
        int owner = -1;           // the pair whose old name it is
        signed char present = -1; // in the folder before the batch; -1 not asked
        unsigned seen = 0;        // the last pass over the names that met it
        PairNumbers lines;        // the pairs with this new name, ascending
    };

    // What pair k of the batch finds by its new name; it moves with its line
    // when lines come or go.
    struct Pair {
        Name* name = nullptr; // the new name's entry; null for a text refused by its form
        // What the pair found when last evaluated. Its code is always right;
        // which holder of a taken name (183) it finds can change without an
        // evaluation, so reason() asks again.
        Refusal refusal = Refusal::none;
        bool moves = false; // takes its file away from its old name
        bool owned = false; // the new name is a listed name
    };

    Name* tracked(const std::string& name);
    bool present(Name& name, const std::string& text) const;
    // The refusal pair k gets now, from the pairs before it.
    Refusal evaluate(int k) const;
    void assignLine(size_t k, std::string text);
    void answerByReading();
    // Pair k is to be evaluated again (none for k < 0).
    void scheduleUpdate(int k);
    // Evaluates the scheduled pairs in list order (see rename_check.cpp).
    void updatePending(int sweepFrom = -1);
    void replay();
    int nextLineAfter(const Name& name, int k) const;

    std::vector<std::string> old_;   // the listed names
    std::vector<Name*> oldName_;     // the entry of old name k
    std::vector<std::string> lines_; // the new names
    std::vector<Pair> pairs_;
    int refused_ = 0; // pairs whose refusal is not none
    unsigned pass_ = 0;
    std::unordered_map<std::string, Name> names_;
    NameExists exists_;
    FolderReading reading_;
    FolderRules rules_;
    // The names not asked yet when they came, with their texts: those a
    // reading may answer.
    std::vector<std::pair<Name*, const std::string*>> unasked_;
    bool replays_ = false;     // the listed names are not distinct and present
    std::vector<int> pending_; // a min-heap of pairs to evaluate again
};

} // namespace quill::naming

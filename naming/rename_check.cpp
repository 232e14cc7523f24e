#include "naming/rename_check.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace quill::naming {

// --- RenameCheck -----------------------------------------------------------
//
// With the listed names distinct and present, pair k (new name x, valid, not
// its own old name) is refused or not by this alone:
//  - x is no listed name: refused when x is in the folder; else only the
//    first pair with new name x goes through, and every later one finds the
//    file it renamed;
//  - x is the old name of pair o: refused when k < o (file o still has it) or
//    when pair o does not take its file away (refused, or left as it was);
//    else only the first pair after o with new name x goes through.
// So a pair depends on its text, the position among the pairs of the same new
// name, and on whether one earlier pair, o, moves its file. A change is
// evaluated again in list order: the changed pairs, the pairs that become or stop
// being first of their name, and each pair after o that o's change reaches.

std::vector<RefusedPair> RenameCheck::refusals() const {
    std::vector<RefusedPair> out;
    out.reserve(size_t(refused_));
    for (int k = 0; k < fileCount() && int(out.size()) < refused_; ++k)
        if (code(k)) out.push_back({k, code(k), reason(k)});
    return out;
}

Refusal RenameCheck::reason(int k) const {
    const Refusal last = pairs_[size_t(k)].refusal;
    if (last == Refusal::none || replays_) return last;
    return evaluate(k);
}

RenameCheck::Name* RenameCheck::tracked(const std::string& text) {
    if (formRefusal(text, rules_) != Refusal::none) return nullptr;
    const auto [it, added] = names_.try_emplace(text);
    if (added) unasked_.emplace_back(&it->second, &it->first);
    return &it->second;
}

bool RenameCheck::present(Name& name, const std::string& text) const {
    if (name.present < 0) name.present = exists_(text) ? 1 : 0;
    return name.present == 1;
}

int RenameCheck::nextLineAfter(const Name& name, int k) const {
    const auto it = std::upper_bound(name.lines.begin(), name.lines.end(), k);
    return it == name.lines.end() ? -1 : *it;
}

// The listed names are distinct and present, so a pair's file is there at
// its turn; who holds the new name follows from the pairs of that name and
// from whether its owner moves.
Refusal RenameCheck::evaluate(int k) const {
    const Pair& p = pairs_[size_t(k)];
    return refusalOf(
        old_[size_t(k)], lines_[size_t(k)], rules_, [] { return true; },
        [&] {
            Name& name = *p.name; // tracked: a valid name, not too long
            if (name.owner < 0) {
                if (present(name, lines_[size_t(k)])) return Holder::folder;
                return name.lines.front() == k ? Holder::nobody : Holder::earlierPair;
            }
            const int o = name.owner;
            if (k < o || !pairs_[size_t(o)].moves) return Holder::listedFile;
            return nextLineAfter(name, o) == k ? Holder::nobody : Holder::earlierPair;
        });
}

void RenameCheck::scheduleUpdate(int k) {
    if (k < 0) return;
    pending_.push_back(k);
    std::push_heap(pending_.begin(), pending_.end(), std::greater<int>());
}

// Evaluates the pending pairs in list order, and with sweepFrom >= 0 also
// every pair from there on whose new name is a listed name. Each pair then
// finds the pairs before it evaluated: a pair depends only on earlier ones.
void RenameCheck::updatePending(int sweepFrom) {
    std::greater<int> later;
    const int n = fileCount();
    int sweep = sweepFrom < 0 ? n : sweepFrom;
    auto nextSwept = [&] {
        while (sweep < n && !pairs_[size_t(sweep)].owned)
            ++sweep;
    };
    nextSwept();
    while (!pending_.empty() || sweep < n) {
        int k;
        if (!pending_.empty() && (sweep >= n || pending_.front() <= sweep)) {
            std::pop_heap(pending_.begin(), pending_.end(), later);
            k = pending_.back();
            pending_.pop_back();
        } else {
            k = sweep;
        }
        while (!pending_.empty() && pending_.front() == k) {
            std::pop_heap(pending_.begin(), pending_.end(), later);
            pending_.pop_back();
        }
        if (k == sweep) {
            ++sweep;
            nextSwept();
        }
        Pair& p = pairs_[size_t(k)];
        const Refusal was = p.refusal;
        p.refusal = evaluate(k);
        refused_ += int(p.refusal != Refusal::none) - int(was != Refusal::none);
        const bool moves = p.refusal == Refusal::none && lines_[size_t(k)] != old_[size_t(k)];
        if (moves == p.moves) continue;
        p.moves = moves;
        // The first later pair that wants this file's old name finds it free
        // now, or taken now.
        scheduleUpdate(nextLineAfter(*oldName_[size_t(k)], k));
    }
}

void RenameCheck::replay() {
    const std::vector<Refusal> reasons = replayBatch(
        old_, [this](size_t k) -> const std::string& { return lines_[k]; },
        [this](const std::string& text) {
            Name& name = names_[text];
            if (name.present < 0) name.present = exists_(text) ? 1 : 0;
            return name.present == 1;
        },
        rules_);
    refused_ = 0;
    for (size_t k = 0; k < pairs_.size(); ++k) {
        pairs_[k].refusal = reasons[k];
        refused_ += reasons[k] != Refusal::none;
    }
}

void RenameCheck::setFiles(std::vector<std::string> oldNames, NameExists exists, bool checkListed,
                           FolderReading reading, FolderRules rules) {
    old_ = std::move(oldNames);
    rules_ = rules;
    exists_ = std::move(exists);
    reading_ = std::move(reading);
    names_.clear();
    unasked_.clear();
    names_.reserve(old_.size() * 2);
    replays_ = false;
    oldName_.assign(old_.size(), nullptr);
    for (size_t k = 0; k < old_.size(); ++k) {
        const auto [it, added] = names_.try_emplace(old_[k]);
        Name& name = it->second;
        if (added && checkListed) unasked_.emplace_back(&name, &it->first);
        if (name.owner >= 0) replays_ = true;
        name.owner = int(k);
        name.present = checkListed ? -1 : 1;
        oldName_[k] = &name;
    }
    if (checkListed) {
        answerByReading();
        for (size_t k = 0; k < old_.size(); ++k)
            if (!present(*oldName_[k], old_[k])) replays_ = true;
    }
    // A listed name that no system call takes: not a listing, so no shortcut.
    for (const std::string& o : old_)
        if (formRefusal(o, rules_) != Refusal::none) replays_ = true;
    lines_.assign(old_.size(), std::string());
    pairs_.assign(old_.size(), Pair{});
    setLines({});
}

// Many names not asked yet: one reading of the folder answers them all. The
// folder's entries are sifted first by a small table of the unasked names'
// hashes, so that most of them cost one look into it.
void RenameCheck::answerByReading() {
    if (!reading_) return;
    // Those asked one by one since they came are answered already.
    std::erase_if(unasked_, [](const auto& entry) { return entry.first->present >= 0; });
    if (unasked_.size() < namesForOneReading) return;
    std::vector<size_t> hashes;
    hashes.reserve(unasked_.size());
    const std::hash<std::string_view> hashOf;
    for (const auto& [name, text] : unasked_)
        hashes.push_back(hashOf(*text));
    size_t slots = 1;
    while (slots < hashes.size() * 2)
        slots <<= 1;
    std::vector<size_t> table(slots, 0); // hash | 1; 0 is free
    for (const size_t h : hashes) {
        size_t i = h & (slots - 1);
        while (table[i] && table[i] != (h | 1))
            i = (i + 1) & (slots - 1);
        table[i] = h | 1;
    }
    ++pass_;
    std::string text;
    const bool read = reading_([&](std::string_view entry) {
        const size_t h = hashOf(entry);
        for (size_t i = h & (slots - 1); table[i]; i = (i + 1) & (slots - 1)) {
            if (table[i] != (h | 1)) continue;
            text.assign(entry);
            if (const auto it = names_.find(text); it != names_.end()) it->second.seen = pass_;
            break;
        }
    });
    if (read)
        for (const auto& [name, key] : unasked_)
            name->present = name->seen == pass_ ? 1 : 0;
    unasked_.clear();
}

void RenameCheck::setLines(std::vector<std::string> newNames) {
    const size_t n = old_.size();
    newNames.resize(n);
    lines_ = std::move(newNames);
    for (Pair& p : pairs_)
        if (p.name) p.name->lines.clear();
    pending_.clear();
    refused_ = 0;
    for (size_t k = 0; k < n; ++k) {
        Pair& p = pairs_[k];
        p = Pair{};
        if (replays_) continue;
        p.name = tracked(lines_[k]);
        p.owned = p.name && p.name->owner >= 0;
        if (p.name) p.name->lines.push_back(int(k));
    }
    if (replays_) {
        replay();
        return;
    }
    answerByReading();
    // In list order each pair finds the pairs before it evaluated.
    for (size_t k = 0; k < n; ++k) {
        Pair& p = pairs_[k];
        p.refusal = evaluate(int(k));
        p.moves = p.refusal == Refusal::none && lines_[k] != old_[k];
        refused_ += p.refusal != Refusal::none;
    }
}

// Gives pair k a new text, among the pairs of its name; the pair after k of
// that name may stop being first of it. Its outcome is left to updatePending.
void RenameCheck::assignLine(size_t k, std::string text) {
    Pair& p = pairs_[k];
    lines_[k] = std::move(text);
    Name* name = tracked(lines_[k]);
    p.name = name;
    p.owned = name && name->owner >= 0;
    if (name) {
        auto& v = name->lines;
        const auto it = v.insert(std::lower_bound(v.begin(), v.end(), int(k)), int(k));
        if (it + 1 != v.end()) scheduleUpdate(*(it + 1));
    }
    scheduleUpdate(int(k));
}

void RenameCheck::setLine(int k, std::string newName) {
    if (k < 0 || k >= fileCount()) return;
    const size_t i = size_t(k);
    if (lines_[i] == newName) return;
    if (replays_) {
        lines_[i] = std::move(newName);
        replay();
        return;
    }
    // The pair after k with the text it had may become first of that text.
    if (Name* before = pairs_[i].name) {
        auto& v = before->lines;
        const auto next = v.erase(std::lower_bound(v.begin(), v.end(), k));
        if (next != v.end()) scheduleUpdate(*next);
    }
    assignLine(i, std::move(newName));
    updatePending();
}

// The lines that move keep their outcome unless their name is a listed one:
// a name nobody has is taken by the first line of it, and moving lines keep
// their order. A line that names a listed file finds that file, which stays
// where it is, so it is checked again.
void RenameCheck::spliceLines(int first, int removed, std::vector<std::string> inserted,
                              const std::function<std::string(int)>& lineAt) {
    const int n = fileCount();
    if (first < 0 || first >= n || removed < 0) return;
    const int gone = std::min(removed, n - first); // lines of the batch removed
    const int added = int(inserted.size());
    const int shift = added - gone;
    // Pairs n - shift and later lose their lines past the batch; the last
    // pairs take lines from past it when lines were removed.
    const int movedEnd = shift > 0 ? std::max(first + gone, n - shift) : n;
    // The pairs from `first` on move with their lines; the new lines and
    // those from past the batch come in blank.
    auto splice = [&](auto& v, auto blank) {
        v.erase(v.begin() + first, v.begin() + first + gone);
        v.insert(v.begin() + first, size_t(added), blank);
        v.resize(size_t(n), blank);
    };
    if (replays_) {
        splice(lines_, std::string());
        splice(pairs_, Pair{});
        for (int p = 0; p < added && first + p < n; ++p)
            lines_[size_t(first + p)] = std::move(inserted[size_t(p)]);
        for (int p = std::max(first + added, n - gone + added); p < n; ++p)
            lines_[size_t(p)] = lineAt(p);
        replay();
        return;
    }

    // The lines that leave, from the pairs of their names.
    std::vector<Name*> lost;
    auto leave = [&](int q) {
        Name* name = pairs_[size_t(q)].name;
        if (!name) return;
        auto& v = name->lines;
        v.erase(std::lower_bound(v.begin(), v.end(), q));
        lost.push_back(name);
    };
    for (int q = first; q < first + gone; ++q)
        leave(q);
    for (int q = movedEnd; q < n; ++q)
        leave(q);
    // The lines that move, by `shift` each: every name once, its later pairs
    // all at once.
    if (shift != 0) {
        ++pass_;
        for (int q = first + gone; q < movedEnd; ++q) {
            Name* name = pairs_[size_t(q)].name;
            if (!name || name->seen == pass_) continue;
            name->seen = pass_;
            auto& v = name->lines;
            for (auto it = std::lower_bound(v.begin(), v.end(), first + gone); it != v.end(); ++it)
                *it += shift;
        }
    }
    splice(lines_, std::string());
    splice(pairs_, Pair{});
    refused_ = int(std::count_if(pairs_.begin(), pairs_.end(),
                                 [](const Pair& p) { return p.refusal != Refusal::none; }));

    for (int p = 0; p < added && first + p < n; ++p)
        assignLine(size_t(first + p), std::move(inserted[size_t(p)]));
    for (int p = std::max(first + added, n - gone + added); p < n; ++p)
        assignLine(size_t(p), lineAt(p));
    // A name that lost a line may have a new first one.
    for (Name* name : lost) {
        const auto it = std::lower_bound(name->lines.begin(), name->lines.end(), first);
        if (it != name->lines.end()) scheduleUpdate(*it);
    }
    updatePending(first);
}

void RenameCheck::recheckName(const std::string& text) {
    const auto it = names_.find(text);
    if (it == names_.end() || it->second.present < 0) return;
    Name& name = it->second;
    const signed char was = name.present;
    name.present = exists_(text) ? 1 : 0;
    if (name.present == was) return;
    // A listed name is taken as there; once it is not, only a whole replay
    // is right.
    if (name.owner >= 0) replays_ = true;
    if (replays_) {
        replay();
        return;
    }
    // Only the first pair of the name can change: the others find the name
    // taken either way.
    if (!name.lines.empty()) {
        pending_.push_back(name.lines.front());
        std::push_heap(pending_.begin(), pending_.end(), std::greater<int>());
        updatePending();
    }
}

} // namespace quill::naming

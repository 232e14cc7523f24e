#include "naming/rename_check.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "naming/rename.h"
#include "platform/errors.h"

namespace quill::naming {

namespace {

constexpr int fileNotFound = winerr::fileNotFound;
constexpr int invalidFilename = winerr::pathNotFound;
constexpr int alreadyExists = winerr::alreadyExists;

// Plays the batch pair by pair, as renamePair meets it: the name check first,
// then what the system looks at in its own order (the whole string's length,
// the old name, the new name's length, the new name).
void play(const std::vector<std::string>& oldNames, const std::vector<std::string>& newNames,
          const NameExists& exists, std::vector<int>& codes, std::vector<Refusal>& reasons) {
    struct State {
        bool present;
        int addedBy; // the pair that gave the name to its file; -1 before the batch
    };
    std::unordered_map<std::string_view, State> state;
    auto at = [&](const std::string& name) -> State& {
        auto it = state.find(name);
        if (it == state.end()) it = state.emplace(name, State{exists(name), -1}).first;
        return it->second;
    };
    const std::unordered_set<std::string_view> listed(oldNames.begin(), oldNames.end());
    static const std::string noLine;

    const size_t n = oldNames.size();
    codes.assign(n, 0);
    reasons.assign(n, Refusal::none);
    for (size_t k = 0; k < n; ++k) {
        const std::string& from = oldNames[k];
        const std::string& to = k < newNames.size() ? newNames[k] : noLine;
        auto refuse = [&](int code, Refusal why) {
            codes[k] = code;
            reasons[k] = why;
        };
        if (checkNewName(to)) {
            refuse(invalidFilename, Refusal::invalidName);
            continue;
        }
        if (to.size() >= pathMax) {
            refuse(invalidFilename, Refusal::nameTooLong);
            continue;
        }
        if (to == from) {
            if (to.size() > nameMax)
                refuse(invalidFilename, Refusal::nameTooLong);
            else if (!at(from).present)
                refuse(fileNotFound, Refusal::fileGone);
            continue;
        }
        State& source = at(from);
        if (!source.present) {
            refuse(fileNotFound, Refusal::fileGone);
            continue;
        }
        if (to.size() > nameMax) {
            refuse(invalidFilename, Refusal::nameTooLong);
            continue;
        }
        State& target = at(to); // nodes stay put when the map grows
        if (target.present) {
            refuse(alreadyExists, target.addedBy >= 0 ? Refusal::nameRenamedTo
                                  : listed.count(to)  ? Refusal::nameHeld
                                                      : Refusal::nameInFolder);
            continue;
        }
        source.present = false;
        target = State{true, int(k)};
    }
}

} // namespace

std::vector<RefusedPair> predictRefusals(const std::vector<std::string>& oldNames,
                                         const std::vector<std::string>& newNames,
                                         const NameExists& exists) {
    std::vector<int> codes;
    std::vector<Refusal> reasons;
    play(oldNames, newNames, exists, codes, reasons);
    std::vector<RefusedPair> out;
    for (size_t k = 0; k < codes.size(); ++k)
        if (codes[k]) out.push_back({int(k), codes[k], reasons[k]});
    return out;
}

// --- RenameCheck -----------------------------------------------------------
//
// With the listed names distinct and present, pair k (new name x, valid, not
// its own old name) is refused or not by this alone:
//  - x is no listed name: refused when x is in the folder; else only the
//    first pair with new name x goes through, and every later one meets the
//    file it renamed;
//  - x is the old name of pair o: refused when k < o (file o still has it) or
//    when pair o does not take its file away (refused, or left as it was);
//    else only the first pair after o with new name x goes through.
// So a pair depends on its text, the position among the pairs of the same new
// name, and on whether one earlier pair, o, moves its file. A change is
// settled in list order: the changed pairs, the pairs that become or stop
// being first of their name, and each pair after o that o's change reaches.

Refusal RenameCheck::reason(int k) const {
    const size_t i = size_t(k);
    if (code_[i] == 0) return Refusal::none;
    if (replays_) return reasons_[i];
    const std::string& x = lines_[i];
    if (checkNewName(x)) return Refusal::invalidName;
    if (x.size() > nameMax) return Refusal::nameTooLong;
    const Name& name = *lineName_[i];
    if (name.owner < 0) return name.present == 1 ? Refusal::nameInFolder : Refusal::nameRenamedTo;
    if (k < name.owner || !moves_[size_t(name.owner)]) return Refusal::nameHeld;
    return Refusal::nameRenamedTo;
}

std::vector<RefusedPair> RenameCheck::refusals() const {
    std::vector<RefusedPair> out;
    for (int k = 0; k < fileCount(); ++k)
        if (code(k)) out.push_back({k, code(k), reason(k)});
    return out;
}

RenameCheck::Name* RenameCheck::tracked(const std::string& text) {
    if (checkNewName(text) || text.size() > nameMax) return nullptr;
    return &names_[text];
}

bool RenameCheck::present(Name& name, const std::string& text) {
    if (name.present < 0) name.present = exists_(text) ? 1 : 0;
    return name.present == 1;
}

int RenameCheck::nextLineAfter(const Name& name, int k) const {
    const auto it = std::upper_bound(name.lines.begin(), name.lines.end(), k);
    return it == name.lines.end() ? -1 : *it;
}

int RenameCheck::eval(int k) {
    const size_t i = size_t(k);
    Name* name = lineName_[i];
    if (!name) return invalidFilename;
    const std::string& x = lines_[i];
    if (x == old_[i]) return 0;
    if (name->owner < 0) {
        if (present(*name, x)) return alreadyExists;
        return name->lines.front() == k ? 0 : alreadyExists;
    }
    const int o = name->owner;
    if (k < o || !moves_[size_t(o)]) return alreadyExists;
    return nextLineAfter(*name, o) == k ? 0 : alreadyExists;
}

void RenameCheck::settle() {
    std::greater<int> later;
    while (!pending_.empty()) {
        std::pop_heap(pending_.begin(), pending_.end(), later);
        const int k = pending_.back();
        pending_.pop_back();
        while (!pending_.empty() && pending_.front() == k) {
            std::pop_heap(pending_.begin(), pending_.end(), later);
            pending_.pop_back();
        }
        const size_t i = size_t(k);
        code_[i] = eval(k);
        const char moves = code_[i] == 0 && lines_[i] != old_[i];
        if (moves == moves_[i]) continue;
        moves_[i] = moves;
        // The first later pair that wants this file's old name finds it free
        // now, or taken now.
        if (const int next = nextLineAfter(*oldName_[i], k); next >= 0) {
            pending_.push_back(next);
            std::push_heap(pending_.begin(), pending_.end(), later);
        }
    }
}

void RenameCheck::replay() {
    play(
        old_, lines_,
        [this](const std::string& text) {
            Name& name = names_[text];
            if (name.present < 0) name.present = exists_(text) ? 1 : 0;
            return name.present == 1;
        },
        code_, reasons_);
}

void RenameCheck::setFiles(std::vector<std::string> oldNames, NameExists exists, bool checkListed) {
    old_ = std::move(oldNames);
    exists_ = std::move(exists);
    names_.clear();
    names_.reserve(old_.size() * 2);
    replays_ = false;
    oldName_.assign(old_.size(), nullptr);
    for (size_t k = 0; k < old_.size(); ++k) {
        Name& name = names_[old_[k]];
        if (name.owner >= 0) replays_ = true;
        name.owner = int(k);
        name.present = !checkListed || exists_(old_[k]) ? 1 : 0;
        if (!name.present) replays_ = true;
        oldName_[k] = &name;
    }
    // A listed name that no system call takes: not a listing, so no shortcut.
    for (const std::string& o : old_)
        if (o.size() > nameMax || checkNewName(o)) replays_ = true;
    lines_.assign(old_.size(), std::string());
    lineName_.assign(old_.size(), nullptr);
    setLines({});
}

void RenameCheck::setLines(std::vector<std::string> newNames) {
    const size_t n = old_.size();
    newNames.resize(n);
    lines_ = std::move(newNames);
    if (replays_) {
        replay();
        return;
    }
    for (Name* name : lineName_)
        if (name) name->lines.clear();
    code_.assign(n, 0);
    moves_.assign(n, 0);
    pending_.clear();
    for (size_t k = 0; k < n; ++k) {
        Name* name = tracked(lines_[k]);
        lineName_[k] = name;
        if (name) name->lines.push_back(int(k));
    }
    // In list order each pair finds the pairs before it settled.
    for (size_t k = 0; k < n; ++k) {
        code_[k] = eval(int(k));
        moves_[k] = code_[k] == 0 && lines_[k] != old_[k];
    }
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
    std::greater<int> later;
    auto wake = [&](int pair) {
        if (pair < 0) return;
        pending_.push_back(pair);
        std::push_heap(pending_.begin(), pending_.end(), later);
    };
    // The pair after k with the text it had may become first of that text;
    // the one after k with its new text may stop being first.
    if (Name* before = lineName_[i]) {
        auto& v = before->lines;
        const auto it = std::lower_bound(v.begin(), v.end(), k);
        const auto next = v.erase(it);
        if (next != v.end()) wake(*next);
    }
    lines_[i] = std::move(newName);
    Name* after = tracked(lines_[i]);
    lineName_[i] = after;
    if (after) {
        auto& v = after->lines;
        const auto it = v.insert(std::lower_bound(v.begin(), v.end(), k), k);
        if (it + 1 != v.end()) wake(*(it + 1));
    }
    wake(k);
    settle();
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
    // Only the first pair of the name can change: the others meet the name
    // taken either way.
    if (!name.lines.empty()) {
        pending_.push_back(name.lines.front());
        std::push_heap(pending_.begin(), pending_.end(), std::greater<int>());
        settle();
    }
}

} // namespace quill::naming

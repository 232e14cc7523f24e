#include "naming/rename_check.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "naming/rename.h"
#include "platform/display_text.h"
#include "platform/errors.h"

namespace quill::naming {

namespace {

constexpr int fileNotFound = winerr::fileNotFound;
constexpr int invalidFilename = winerr::pathNotFound;
constexpr int alreadyExists = winerr::alreadyExists;

// Who has the new name when a pair's turn comes.
enum class Holder { nobody, folder, listedFile, earlierPair };

// The rules of refusal, for every way of playing the batch: what pair
// (from, to) meets, as renamePair meets it: the name check first, then what
// the system looks at in its own order (the whole string's length, the old
// name, the new name's length, the new name). `sourceThere` (the old name is
// still a file) and `holder` (of the new name) are asked only when the
// answer depends on them, so that the folder is asked no more than needed.
template <typename SourceThere, typename HolderOfName>
Refusal refusalOf(const std::string& from, const std::string& to, const FolderRules& rules,
                  SourceThere&& sourceThere, HolderOfName&& holder) {
    if (checkNewName(to)) return Refusal::invalidName;
    if (to.size() >= pathMax) return Refusal::nameTooLong;
    if (to == from) {
        // Renames nothing; a file that is gone still says so.
        if (nameLength(to, rules.length) > rules.nameMax) return Refusal::nameTooLong;
        return sourceThere() ? Refusal::none : Refusal::fileGone;
    }
    if (rules.writeRefusal && rules.refusedFirst) return Refusal::accessDenied;
    if (!sourceThere()) return Refusal::fileGone;
    if (const Refusal form = formRefusal(to, rules); form != Refusal::none) return form;
    switch (holder()) {
    case Holder::nobody:
        return rules.writeRefusal ? Refusal::accessDenied : Refusal::none;
    case Holder::folder:
        return Refusal::nameInFolder;
    case Holder::listedFile:
        return Refusal::nameHeld;
    case Holder::earlierPair:
        return Refusal::nameRenamedTo;
    }
    return Refusal::none;
}

int codeOf(Refusal why, const FolderRules& rules) {
    switch (why) {
    case Refusal::none:
        return 0;
    case Refusal::invalidName:
    case Refusal::nameTooLong:
    case Refusal::invalidCharacter:
        return invalidFilename;
    case Refusal::accessDenied:
        return rules.writeRefusal;
    case Refusal::fileGone:
        return fileNotFound;
    case Refusal::nameInFolder:
    case Refusal::nameHeld:
    case Refusal::nameRenamedTo:
        return alreadyExists;
    }
    return 0;
}

// Plays the whole batch pair by pair, keeping what each name holds.
void play(const std::vector<std::string>& oldNames, const std::vector<std::string>& newNames,
          const NameExists& exists, const FolderRules& rules, std::vector<int>& codes,
          std::vector<Refusal>& reasons) {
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
        const Refusal why = refusalOf(
            from, to, rules, [&] { return at(from).present; },
            [&] {
                const State& target = at(to); // nodes stay put when the map grows
                if (!target.present) return Holder::nobody;
                if (target.addedBy >= 0) return Holder::earlierPair;
                return listed.count(to) ? Holder::listedFile : Holder::folder;
            });
        codes[k] = codeOf(why, rules);
        reasons[k] = why;
        if (why == Refusal::none && to != from) {
            at(from).present = false;
            at(to) = State{true, int(k)};
        }
    }
}

} // namespace

std::size_t nameLength(std::string_view name, NameLength how) {
    if (how == NameLength::bytes) return name.size();
    // Four-byte sequences are two UTF-16 units; every other sequence (and a
    // stray byte) is one.
    std::size_t units = 0;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) ++units;
        if (b >= 0xF0) ++units;
    }
    return units;
}

namespace {

bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
        } else if (const size_t len = platform::utf8Sequence(s, i, cp)) {
            i += len;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

Refusal formRefusal(std::string_view name, const FolderRules& rules) {
    if (checkNewName(name)) return Refusal::invalidName;
    if (name.size() >= pathMax || nameLength(name, rules.length) > rules.nameMax)
        return Refusal::nameTooLong;
    if (rules.windowsCharacters) {
        for (const char c : name)
            if ((c > 0 && c < 32) ||
                std::string_view("\"*:<>?\\|").find(c) != std::string_view::npos)
                return Refusal::invalidCharacter;
    }
    if (rules.utf8Only && !validUtf8(name)) return Refusal::invalidCharacter;
    return Refusal::none;
}

std::vector<RefusedPair> predictRefusals(const std::vector<std::string>& oldNames,
                                         const std::vector<std::string>& newNames,
                                         const NameExists& exists, const FolderRules& rules) {
    std::vector<int> codes;
    std::vector<Refusal> reasons;
    play(oldNames, newNames, exists, rules, codes, reasons);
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

int* RenameCheck::PairList::insert(int* at, int k) {
    if (!spilled_ && !single_) {
        one_ = k;
        single_ = true;
        return &one_;
    }
    if (!spilled_) {
        const auto offset = at - &one_;
        many_.assign(1, one_);
        spilled_ = true;
        single_ = false;
        at = many_.data() + offset;
    }
    const auto it = many_.insert(many_.begin() + (at - many_.data()), k);
    return many_.data() + (it - many_.begin());
}

int* RenameCheck::PairList::erase(int* at) {
    if (!spilled_) {
        single_ = false;
        return &one_;
    }
    const auto it = many_.erase(many_.begin() + (at - many_.data()));
    return many_.data() + (it - many_.begin());
}

Refusal RenameCheck::reason(int k) const {
    const size_t i = size_t(k);
    if (code_[i] == 0) return Refusal::none;
    if (replays_) return reasons_[i];
    return meets(k);
}

std::vector<RefusedPair> RenameCheck::refusals() const {
    std::vector<RefusedPair> out;
    for (int k = 0; k < fileCount(); ++k)
        if (code(k)) out.push_back({k, code(k), reason(k)});
    return out;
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
Refusal RenameCheck::meets(int k) const {
    const size_t i = size_t(k);
    return refusalOf(
        old_[i], lines_[i], rules_, [] { return true; },
        [&] {
            Name& name = *lineName_[i]; // tracked: a valid name, not too long
            if (name.owner < 0) {
                if (present(name, lines_[i])) return Holder::folder;
                return name.lines.front() == k ? Holder::nobody : Holder::earlierPair;
            }
            const int o = name.owner;
            if (k < o || !moves_[size_t(o)]) return Holder::listedFile;
            return nextLineAfter(name, o) == k ? Holder::nobody : Holder::earlierPair;
        });
}

int RenameCheck::eval(int k) {
    return codeOf(meets(k), rules_);
}

void RenameCheck::wake(int k) {
    if (k < 0) return;
    pending_.push_back(k);
    std::push_heap(pending_.begin(), pending_.end(), std::greater<int>());
}

// Evaluates the pending pairs in list order, and with sweepFrom >= 0 also
// every pair from there on whose new name is a listed name. Each pair then
// finds the pairs before it settled: a pair depends only on earlier ones.
void RenameCheck::settle(int sweepFrom) {
    std::greater<int> later;
    const int n = fileCount();
    int sweep = sweepFrom < 0 ? n : sweepFrom;
    auto nextSwept = [&] {
        while (sweep < n && !owned_[size_t(sweep)])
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
        const size_t i = size_t(k);
        code_[i] = eval(k);
        const char moves = code_[i] == 0 && lines_[i] != old_[i];
        if (moves == moves_[i]) continue;
        moves_[i] = moves;
        // The first later pair that wants this file's old name finds it free
        // now, or taken now.
        wake(nextLineAfter(*oldName_[i], k));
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
        rules_, code_, reasons_);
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
    lineName_.assign(old_.size(), nullptr);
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
    if (replays_) {
        replay();
        return;
    }
    for (Name* name : lineName_)
        if (name) name->lines.clear();
    code_.assign(n, 0);
    moves_.assign(n, 0);
    owned_.assign(n, 0);
    pending_.clear();
    for (size_t k = 0; k < n; ++k) {
        Name* name = tracked(lines_[k]);
        lineName_[k] = name;
        owned_[k] = name && name->owner >= 0;
        if (name) name->lines.push_back(int(k));
    }
    answerByReading();
    // In list order each pair finds the pairs before it settled.
    for (size_t k = 0; k < n; ++k) {
        code_[k] = eval(int(k));
        moves_[k] = code_[k] == 0 && lines_[k] != old_[k];
    }
}

// Gives pair k a new text, among the pairs of its name; the pair after k of
// that name may stop being first of it. Its outcome is left to settle.
void RenameCheck::assignLine(size_t k, std::string text) {
    lines_[k] = std::move(text);
    Name* name = tracked(lines_[k]);
    lineName_[k] = name;
    owned_[k] = name && name->owner >= 0;
    if (name) {
        auto& v = name->lines;
        const auto it = v.insert(std::lower_bound(v.begin(), v.end(), int(k)), int(k));
        if (it + 1 != v.end()) wake(*(it + 1));
    }
    wake(int(k));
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
    if (Name* before = lineName_[i]) {
        auto& v = before->lines;
        const auto next = v.erase(std::lower_bound(v.begin(), v.end(), k));
        if (next != v.end()) wake(*next);
    }
    assignLine(i, std::move(newName));
    settle();
}

// The lines that move keep their outcome unless their name is a listed one:
// a name nobody has is taken by the first line of it, and moving lines keep
// their order. A line that names a listed file meets that file, which stays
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
    auto splice = [&](auto& v, auto blank) {
        v.erase(v.begin() + first, v.begin() + first + gone);
        v.insert(v.begin() + first, size_t(added), blank);
        v.resize(size_t(n), blank);
    };
    auto fill = [&] {
        for (int p = 0; p < added && first + p < n; ++p)
            lines_[size_t(first + p)] = std::move(inserted[size_t(p)]);
        for (int p = std::max(first + added, n - gone + added); p < n; ++p)
            lines_[size_t(p)] = lineAt(p);
    };
    if (replays_) {
        splice(lines_, std::string());
        fill();
        replay();
        return;
    }

    // The lines that leave, from the pairs of their names.
    std::vector<Name*> lost;
    auto leave = [&](int q) {
        Name* name = lineName_[size_t(q)];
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
            Name* name = lineName_[size_t(q)];
            if (!name || name->seen == pass_) continue;
            name->seen = pass_;
            auto& v = name->lines;
            for (auto it = std::lower_bound(v.begin(), v.end(), first + gone); it != v.end(); ++it)
                *it += shift;
        }
    }
    splice(lines_, std::string());
    splice(lineName_, static_cast<Name*>(nullptr));
    splice(code_, 0);
    splice(moves_, char(0));
    splice(owned_, char(0));

    for (int p = 0; p < added && first + p < n; ++p)
        assignLine(size_t(first + p), std::move(inserted[size_t(p)]));
    for (int p = std::max(first + added, n - gone + added); p < n; ++p)
        assignLine(size_t(p), lineAt(p));
    // A name that lost a line may have a new first one.
    for (Name* name : lost) {
        const auto it = std::lower_bound(name->lines.begin(), name->lines.end(), first);
        if (it != name->lines.end()) wake(*it);
    }
    settle(first);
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

/*
 * Works out which pairs of a rename batch would be refused, renaming nothing itself. formRefusal
 * judges a new name by its text and the folder's rules; replayBatch takes the pairs in order
 * through refusalOf, which asks back for the simulated state of both names. That state is shared
 * by the whole replay, so each outcome rests on the pairs before it. predictRefusals keeps the
 * refused pairs and adds their error numbers.
 */
#include "naming/refusal_rules.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/display_text.h"
#include "platform/errors.h"

namespace quill::naming {
namespace {

bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
        } else if (const size_t len = platform::utf8Sequence(s, i, cp)) {
            // A length of zero took the other branch, so the loop moves forward on every pass and
            // ends.
            i += len;
        } else {
            return false;
        }
    }
    return true;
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

Refusal formRefusal(std::string_view name, const FolderRules& rules) {
    if (checkNewName(name)) return Refusal::invalidName;
    // pathMax counts the closing zero byte, so 4095 bytes pass this first test and 4096 do not. It
    // counts bytes even where the folder's own limit is in UTF-16 units.
    if (name.size() >= pathMax || nameLength(name, rules.length) > rules.nameMax)
        return Refusal::nameTooLong;
    if (rules.windowsCharacters) {
        // A zero byte was refused above. Where char is signed, bytes from 0x80 up are negative,
        // and c > 0 keeps them from passing for control characters.
        for (const char c : name)
            if ((c > 0 && c < 32) ||
                std::string_view("\"*:<>?\\|").find(c) != std::string_view::npos)
                return Refusal::invalidCharacter;
    }
    if (rules.utf8Only && !validUtf8(name)) return Refusal::invalidCharacter;
    return Refusal::none;
}

int refusalCode(Refusal why, const FolderRules& rules) {
    switch (why) {
    case Refusal::none:
        return 0;
    case Refusal::invalidName:
    case Refusal::nameTooLong:
    case Refusal::invalidCharacter:
        return winerr::pathNotFound; // "Invalid filename"
    case Refusal::accessDenied:
        return rules.writeRefusal;
    case Refusal::fileGone:
        return winerr::fileNotFound;
    case Refusal::nameInFolder:
    case Refusal::nameHeld:
    case Refusal::nameRenamedTo:
        return winerr::alreadyExists;
    }
    return 0;
}

// Plays the whole batch pair by pair, keeping what each name holds.
std::vector<Refusal> replayBatch(const std::vector<std::string>& oldNames, const NewNameAt& newName,
                                 const NameExists& exists, const FolderRules& rules) {
    struct State {
        bool present;
        int addedBy; // the pair that gave the name to its file; -1 before the batch
    };
    // The keys are views into oldNames and the strings newName returns, so these must stay
    // unchanged and in place until the replay ends.
    std::unordered_map<std::string_view, State> state;
    auto at = [&](const std::string& name) -> State& {
        auto it = state.find(name);
        if (it == state.end()) it = state.emplace(name, State{exists(name), -1}).first;
        return it->second;
    };
    const std::unordered_set<std::string_view> listed(oldNames.begin(), oldNames.end());

    const size_t n = oldNames.size();
    std::vector<Refusal> reasons(n, Refusal::none);
    for (size_t k = 0; k < n; ++k) {
        const std::string& from = oldNames[k];
        const std::string& to = newName(k);
        const Refusal why = refusalOf(
            from, to, rules, [&] { return at(from).present; },
            [&] {
                // addedBy is tested before the list: with b->c, a->b, d->b, the last pair finds b
                // listed, yet it is pair 1 that holds it.
                const State& target = at(to); // nodes stay put when the map grows
                if (!target.present) return Holder::nobody;
                if (target.addedBy >= 0) return Holder::earlierPair;
                return listed.count(to) ? Holder::listedFile : Holder::folder;
            });
        reasons[k] = why;
        // A pair that keeps its name must leave addedBy at -1, or a later pair wanting that name
        // would get nameRenamedTo instead of nameHeld.
        if (why == Refusal::none && to != from) {
            at(from).present = false;
            at(to) = State{true, int(k)};
        }
    }
    return reasons;
}

std::vector<RefusedPair> predictRefusals(const std::vector<std::string>& oldNames,
                                         const std::vector<std::string>& newNames,
                                         const NameExists& exists, const FolderRules& rules) {
    // A file past the last new name gets the empty name.
    static const std::string noLine;
    const std::vector<Refusal> reasons = replayBatch(
        oldNames,
        [&](size_t k) -> const std::string& { return k < newNames.size() ? newNames[k] : noLine; },
        exists, rules);
    std::vector<RefusedPair> out;
    for (size_t k = 0; k < reasons.size(); ++k)
        if (reasons[k] != Refusal::none)
            out.push_back({int(k), refusalCode(reasons[k], rules), reasons[k]});
    return out;
}

} // namespace quill::naming

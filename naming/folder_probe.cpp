#include "naming/folder_probe.h"

#include "platform/dir_listing.h"
#include "platform/move_file.h"

namespace quill::naming {
namespace {

bool hasOption(const std::string& options, std::string_view option) {
    size_t from = 0;
    while (from <= options.size()) {
        size_t to = options.find(',', from);
        if (to == std::string::npos) to = options.size();
        if (std::string_view(options).substr(from, to - from) == option) return true;
        from = to + 1;
    }
    return false;
}

} // namespace

FolderRules rulesFor(const platform::FolderFacts& facts) {
    FolderRules rules;
    const std::string& type = facts.type;
    // fuseblk is a FUSE driver of a block device: exfat-fuse or ntfs-3g,
    // told apart by nothing the system shows. Both count UTF-16 units;
    // exfat-fuse refuses the characters Windows does, and ntfs-3g lets them
    // through unless mounted with windows_names: the stricter rule is taken.
    const bool fat = type == "vfat" || type == "msdos" || type == "exfat" ||
                     type == "fuse.fusefat" || type == "fuse.exfat" || type == "fuseblk.exfat" ||
                     type == "fuse.exfat-fuse" || type == "fuseblk";
    const bool ntfs = type == "ntfs" || type == "ntfs3" || type == "fuseblk.ntfs-3g" ||
                      type == "fuse.ntfs-3g" || type == "fuse.lowntfs-3g" ||
                      type == "fuseblk.lowntfs-3g";
    // The kernel's FAT driver reads names in its iocharset, UTF-8 only when
    // mounted so (as desktops mount cards); in an 8-bit one every byte is a
    // character.
    const bool eightBit =
        (type == "vfat" || type == "msdos") && !hasOption(facts.options, "utf8") &&
        !hasOption(facts.options, "utf8=1") && !hasOption(facts.options, "iocharset=utf8");
    if (fat || ntfs) {
        rules.length = eightBit ? NameLength::bytes : NameLength::utf16Units;
        rules.nameMax = 255;
        rules.windowsCharacters = fat || hasOption(facts.options, "windows_names");
        rules.utf8Only = rules.windowsCharacters && !eightBit;
    } else if (facts.nameMax > 0 && facts.nameMax < pathMax) {
        rules.nameMax = facts.nameMax;
    }
    rules.foldsAsciiOnly = type == "vfat" || type == "msdos" || type == "fuse.fusefat";
    rules.writeRefusal = facts.writeRefusal;
    rules.refusedFirst = facts.readOnlyMount;
    return rules;
}

FolderProbe::FolderProbe(const std::vector<std::string>& listed)
    : rules_(rulesFor(platform::currentFolderFacts())) {
    rules_.foldsCase = platform::foldsCase(listed);
}

std::string FolderProbe::caseFoldKey(std::string_view name) const {
    if (!rules_.foldsCase) return std::string(name);
    return rules_.foldsAsciiOnly ? platform::asciiLowered(name) : platform::caseFolded(name);
}

bool FolderProbe::exists(const std::string& name) {
    return platform::fileMover().probeFile(name) == 0;
}

CaseFoldKey::CaseFoldKey(const FolderProbe& probe, const std::vector<std::string>& listed)
    : probe_(probe) {
    if (probe.rules().foldsCase)
        for (const std::string& name : listed)
            listedByKey_.emplace(probe.caseFoldKey(name), name);
}

std::string CaseFoldKey::operator()(std::string line) const {
    if (listedByKey_.empty()) return line;
    std::string key = probe_.caseFoldKey(line);
    const auto it = listedByKey_.find(key);
    return it == listedByKey_.end() ? key : it->second;
}

bool FolderProbe::read(const std::function<void(std::string_view)>& visit) const {
    std::string folded;
    const platform::ReadingEnd end = platform::directorySystem().readCurrentDirectory(
        [&](std::string_view name, platform::EntryType) {
            visit(name);
            if (!rules_.foldsCase) return;
            folded = caseFoldKey(name);
            if (folded != name) visit(folded);
        });
    return end.how == platform::ReadingEnd::How::complete;
}

} // namespace quill::naming

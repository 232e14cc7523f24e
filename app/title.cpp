#include "app/title.h"

namespace quill::app {

std::string ApplicationTitle(std::string_view path) {
    if (const auto slash = path.find_last_of('/'); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    if (const auto dot = path.find('.'); dot != std::string_view::npos) path = path.substr(0, dot);
    std::string title(path.substr(0, 255));
    for (size_t i = 1; i < title.size(); ++i)
        if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
    return title;
}

} // namespace quill::app

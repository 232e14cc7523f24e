#include "app/application.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Without a display Qt aborts with advice to reinstall; say what is missing
// instead. Only the desktop platforms need one (offscreen and the like do
// not); the platform is picked as Qt picks it, the -platform argument first.
bool noDisplay(int argc, char** argv) {
    const auto value = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string_view(v ? v : "");
    };
    std::string_view platform = value("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "-platform") platform = argv[i + 1];
    const bool desktop = platform.empty() || platform.find("xcb") != std::string_view::npos ||
                         platform.find("wayland") != std::string_view::npos;
    return desktop && value("DISPLAY").empty() && value("WAYLAND_DISPLAY").empty();
}

} // namespace

int main(int argc, char** argv) {
    if (noDisplay(argc, argv)) {
        std::fputs("quill-renamer: no display to show the window on (DISPLAY and WAYLAND_DISPLAY "
                   "are not set); нет дисплея для окна (не заданы DISPLAY и WAYLAND_DISPLAY)\n",
                   stderr);
        return 1;
    }
    quill::app::TApplication app(argc, argv);
    app.CreateForm();
    // Closing the window is the only way out, and it always ends with 0.
    return app.Run();
}

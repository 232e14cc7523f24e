#include "app/application.h"

int main(int argc, char** argv) {
    quill::app::TApplication app(argc, argv);
    app.CreateForm();
    // Closing the window is the only way out, and it always ends with 0.
    return app.Run();
}

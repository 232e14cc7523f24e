#pragma once
// The fixed-size window under a Wayland compositor.
#include <QWidget>

namespace quill::app {

// Qt's own title bar on Wayland (where the compositor draws none) always has a
// maximize button, and a maximized surface must take the size the compositor
// gives it: a surface that keeps its fixed size there is a protocol error
// that ends the program. On Wayland the window lets go of its fixed size for
// as long as the compositor holds it maximized, goes back to normal at once
// and takes its fixed size again.
void KeepFixedSizeOnWayland(QWidget& window);

} // namespace quill::app

"""What the scripts that drive the program over the accessibility bus
(AT-SPI) share: finding its main window there, and waiting for a state."""
import time

import pyatspi

# The main window's controls.
CONTROLS = 16


def find_window(pid, seconds):
    """The program's main window once all its controls are on the bus."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() != pid:
                    continue
                for k in range(app.childCount):
                    window = app.getChildAtIndex(k)
                    if window is not None and window.childCount == CONTROLS:
                        return window
            except Exception:  # the application is still coming up
                pass
        time.sleep(0.2)
    return None


def wait_for(what, seconds):
    """What `what` returns once it is true, or None after the seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        got = what()
        if got:
            return got
        time.sleep(0.02)
    return None

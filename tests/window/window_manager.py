"""The window at work as a person meets it through a real window manager and a
screen reader: the program runs on a slow folder (the passthrough file system,
every operation delayed), its rename is clicked by xdotool, the window is
closed by wmctrl as the title bar's button closes it, and the show-all toggle
is pressed through AT-SPI from this process, as Orca presses it.

    window_manager.py <program> <passthrough file system>

Runs inside a session bus and an X display with openbox (window_manager.sh).
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_program import CONTROLS, find_window, wait_for

PAGES = [f"p{i:02}.jpg" for i in range(1, 31)]
NEW = [f"k0{i}_.jpg" for i in range(1, 31)]
DELAY_MS = 50


class Share:
    """The slow folder: a source folder shown at a mount point."""

    def __init__(self, program, root):
        self.source = os.path.join(root, "source")
        self.path = os.path.join(root, "mount")
        self.control = os.path.join(root, "control")
        os.mkdir(self.source)
        os.mkdir(self.path)
        self.process = subprocess.Popen(
            [program, self.source, self.control, self.path, "-f", "-o", "max_threads=64"])
        deadline = time.monotonic() + 10
        while not os.path.ismount(self.path):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the passthrough file system does not mount")
            time.sleep(0.05)

    def delay(self, ms):
        with open(self.control + ".new", "w") as f:
            f.write(f"delay {ms}\n")
        os.rename(self.control + ".new", self.control)

    def close(self):
        """Unmounted, then ended; what kept it from that, if anything did.

        A program that ended a moment ago may still hold the folder while the
        kernel hands the release of its files to this file system: the
        unmount is tried again for a while. Whatever holds it longer (a
        program a failed step left running) is named, and only then is the
        mount taken away lazily and the file system killed, for the next case."""
        deadline = time.monotonic() + 5
        while True:
            unmount = subprocess.run(["fusermount3", "-u", self.path], capture_output=True,
                                     text=True)
            if unmount.returncode == 0:
                fault = None
                break
            if time.monotonic() > deadline:
                fault = "the folder was still in use: " + (
                    ", ".join(users(self.path)) or unmount.stderr.strip())
                subprocess.run(["fusermount3", "-u", "-z", self.path], check=False)
                break
            time.sleep(0.05)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
            fault = fault or "the passthrough file system had not ended 10 s after its unmount"
        return fault


def users(path):
    """The processes using the folder (their working folder, an open file or
    a mapping in it) that this user may see, as "pid name"."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            links = [os.readlink(f"/proc/{pid}/cwd"), os.readlink(f"/proc/{pid}/root")]
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    links.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
                except OSError:
                    pass
            with open(f"/proc/{pid}/maps") as maps:
                links += [line.split(None, 5)[-1].strip() for line in maps]
            with open(f"/proc/{pid}/comm") as comm:
                name = comm.read().strip()
        except OSError:  # gone, or another user's
            continue
        if any(link == path or link.startswith(path + "/") for link in links):
            found.append(f"{pid} {name}")
    return found


def fill(share):
    for name in PAGES + ["notes.txt"]:
        open(os.path.join(share.source, name), "wb").close()
    for name, text in (("memo2.txt", b"ucheta\r\n"), ("memo3.txt", b"list_ucheta\r\n")):
        with open(os.path.join(share.source, name), "wb") as f:
            f.write(text)


def renamed(share):
    return sum(os.path.exists(os.path.join(share.source, n)) for n in NEW)


def x_windows(pid):
    """{title: window id} of the program's windows, as the window manager
    lists them."""
    out = subprocess.run(["wmctrl", "-lp"], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split(None, 4)
        if len(parts) >= 4 and parts[2] == str(pid):
            found[parts[4] if len(parts) == 5 else ""] = parts[0]
    return found


def items(window):
    files = window.getChildAtIndex(0)
    return [files.getChildAtIndex(i).name for i in range(files.childCount)]


def act(control, *names):
    """Does the control's first action of these names (press, toggle); False
    when it offers none of them (a disabled control offers no action)."""
    action = control.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in names:
            action.doAction(i)
            return True
    return False


class Program:
    # Every program a case started: each is ended before its folder is
    # unmounted, also where a failed step left it running, as its working
    # folder would keep the folder in use.
    started = []

    def __init__(self, program, folder):
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.child = subprocess.Popen([program], cwd=folder, env=env)
        Program.started.append(self)
        self.window = find_window(self.child.pid, 30)
        if self.window is None:
            raise RuntimeError("the window did not come up on the accessibility bus")
        self.id = wait_for(lambda: x_windows(self.child.pid).get("Quill renamer"), 10)
        if self.id is None:
            raise RuntimeError("the window manager does not list the window")

    def click(self, x, y):
        """A click of the mouse at the window's point, through the X server."""
        subprocess.run(["xdotool", "mousemove", "--window", str(int(self.id, 16)), str(x),
                        str(y), "click", "1"], check=True)

    def activate(self):
        """The window made the active one by the window manager (the box
        that shows beside it while a command runs takes the focus): the
        window manager tells it so and the keyboard's focus is there."""
        subprocess.run(["wmctrl", "-i", "-a", self.id], check=True)
        ask = lambda what: subprocess.run(["xdotool", what], capture_output=True,
                                          text=True).stdout.strip()
        me = str(int(self.id, 16))
        return wait_for(lambda: ask("getactivewindow") == me and ask("getwindowfocus") == me, 10)

    def box(self, title):
        return x_windows(self.child.pid).get(title)

    def ended(self, seconds):
        try:
            return self.child.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.child.poll() is None:
            self.child.kill()
            self.child.wait(10)


BUTTON1 = (596, 84)   # "Посмотреть"
BUTTON2 = (692, 388)  # "Переименовать"
CHECKBOX1 = (20, 387)  # "Отображать все файлы"
MEMO1_LINE1 = (300, 14)  # the first line of the preview


def start_rename(program, share):
    """The window on the share, its list read, the preview made; the share made
    slow, then "Переименовать" clicked."""
    app = Program(program, share.path)
    if not wait_for(lambda: len(items(app.window)) == len(PAGES), 30):
        raise RuntimeError(f"the list shows {items(app.window)}")
    if not act(app.window.getChildAtIndex(5), "press"):
        raise RuntimeError("no press on Посмотреть")
    time.sleep(0.5)
    share.delay(DELAY_MS)
    app.click(*BUTTON2)
    return app


def moving(app, share):
    """The rename's box shows and its moves have begun."""
    return wait_for(lambda: app.box("Переименование файлов") and renamed(share) >= 2, 20)


def close_during_rename(program, share, before_box):
    """Closed by the window manager while the rename runs (before its box or
    while it shows): the rename stops after its current file, nothing is asked,
    the program ends with 0."""
    app = start_rename(program, share)
    try:
        if before_box:
            time.sleep(0.2)
        elif not moving(app, share):
            return "the rename's progress box did not show"
        subprocess.run(["wmctrl", "-i", "-c", app.id], check=True)
        status = app.ended(10)
        if status is None:
            return f"still running 10 s after the close ({renamed(share)} files renamed)"
        if status != 0:
            return f"ended with status {status}"
        time.sleep(0.5)
        done = renamed(share)
        if not 0 < done < len(PAGES) and not (before_box and done == 0):
            return f"{done} of {len(PAGES)} files renamed: the rename did not stop"
        return None
    finally:
        app.stop()


def alt_f4_during_rename(program, share):
    """Alt+F4 as the user gives it, to the window while the rename's box
    shows (the window made active again, as a click on it makes it, and the
    key through the X server to the window manager): the rename stops after its current file, the program
    ends with 0, each file is under one of its two names, and the journal
    holds every file that moved: started again, the program offers to take
    back that many, and its undo brings every name back."""
    app = start_rename(program, share)
    if not moving(app, share):
        return "the rename's progress box did not show"
    if not app.activate():
        return "the window manager does not make the window active"
    subprocess.run(["xdotool", "key", "alt+F4"], check=True)
    status = app.ended(10)
    if status is None:
        return f"still running 10 s after Alt+F4 ({renamed(share)} files renamed)"
    if status != 0:
        return f"ended with status {status}"
    done = renamed(share)
    if not 0 < done < len(PAGES):
        return f"{done} of {len(PAGES)} files renamed: the rename did not stop"
    names = lambda: sorted(set(os.listdir(share.source)) & set(PAGES + NEW))
    held = names()
    both = [(old, new) for old, new in zip(PAGES, NEW) if (old in held) == (new in held)]
    if both:
        return f"not under exactly one of its names: {both}"
    share.delay(0)
    again = Program(program, share.path)
    if not again.activate():
        return "the window manager does not make the window active"
    again.window.getChildAtIndex(0).queryComponent().grabFocus()  # Ctrl+Z is the list's
    subprocess.run(["xdotool", "key", "ctrl+z"], check=True)
    asked = f"Отменить переименование {done} "
    question = wait_for(lambda: undo_question(again), 10)
    if not question:
        return "no question after Ctrl+Z: the journal offers no undo"
    text, yes = question
    if not text.startswith(asked):
        return f"the undo asks {text!r} after {done} files moved"
    act(yes, "press")
    if not wait_for(lambda: names() == sorted(PAGES), 10):
        return f"after the undo the folder holds {names()}"
    return None


def program_window(app, match):
    """The first of the program's windows on the bus for which match(window)
    gives something, and what it gives; None while none does."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        program = desktop.getChildAtIndex(i)
        try:
            if program is None or program.get_process_id() != app.child.pid:
                continue
            for k in range(program.childCount):
                window = program.getChildAtIndex(k)
                found = window is not None and match(window)
                if found:
                    return found
        except Exception:  # the window is still coming up
            pass
    return None


def undo_question(app):
    """The undo's question on the bus: its text and its "Да" button."""
    def question(window):
        nodes = list(descendants(window))
        text = [n.name for n in nodes if n.name.startswith("Отменить переименование")]
        yes = [n for n in nodes if n.name == "Да"]
        return (text[0], yes[0]) if text and yes else None
    return program_window(app, question)


def close_during_toggle(program, share):
    """Closed by the window manager while the show-all toggle's listing box
    shows: the program ends with 0."""
    app = Program(program, share.path)
    try:
        if not wait_for(lambda: len(items(app.window)) == len(PAGES), 30):
            return f"the list shows {items(app.window)}"
        share.delay(400)
        app.click(*CHECKBOX1)
        if not wait_for(lambda: app.box("Чтение папки"), 10):
            return "the listing's progress box did not show"
        subprocess.run(["wmctrl", "-i", "-c", app.id], check=True)
        status = app.ended(10)
        if status is None:
            return "still running 10 s after the close"
        return None if status == 0 else f"ended with status {status}"
    finally:
        app.stop()


def box_close_stops(program, share):
    """The progress box's own close button acts as "Остановить": the rename
    stops after its current file; the window stays."""
    app = start_rename(program, share)
    try:
        box = moving(app, share) and app.box("Переименование файлов")
        if not box:
            return "the rename's progress box did not show"
        subprocess.run(["wmctrl", "-i", "-c", box], check=True)
        if not wait_for(lambda: not app.box("Переименование файлов"), 10):
            return f"the box still shows 10 s after its close ({renamed(share)} renamed)"
        time.sleep(0.5)
        done = renamed(share)
        if not 0 < done < len(PAGES):
            return f"{done} of {len(PAGES)} files renamed: the rename did not stop"
        if app.child.poll() is not None:
            return "the program ended"
        return None
    finally:
        app.stop()


def toggle_during_rename(program, share):
    """A screen reader's toggle of "Отображать все файлы" while the rename
    runs: afterwards the check box and the list agree, and the rename keeps to
    the preview it started with."""
    app = start_rename(program, share)
    try:
        if not moving(app, share):
            return "the rename's progress box did not show"
        box = app.window.getChildAtIndex(11)
        act(box, "toggle", "press")
        if not wait_for(lambda: not app.box("Переименование файлов"), 30):
            return "the rename did not end"
        share.delay(0)
        time.sleep(1)
        checked = box.getState().contains(pyatspi.STATE_CHECKED)
        shown = items(app.window)
        listsAll = "notes.txt" in shown
        if checked != listsAll:
            return f"the check box is {'' if checked else 'not '}checked, the list shows {shown}"
        if renamed(share) != len(PAGES):
            return f"{renamed(share)} of {len(PAGES)} files renamed by the preview's names"
        return None
    finally:
        app.stop()


def text_of(control):
    return control.queryText().getText(0, -1)


# The boxes a screen reader could write while the window is busy: Memo1 (the
# preview), Edit5 ("Имя-префикс"), Memo2 ("Найти"), by their index.
BOXES = {"Memo1": 1, "Edit5": 8, "Memo2": 13}
# Every way AT-SPI changes a text: its editable-text calls, the clipboard's
# two among them.
EDITS = [
    ("SetTextContents", lambda e, n: e.setTextContents("zz")),
    ("InsertText", lambda e, n: e.insertText(0, "zz", 2)),
    ("DeleteText", lambda e, n: e.deleteText(0, n)),
    ("CutText", lambda e, n: e.cutText(0, n)),
    ("PasteText", lambda e, n: e.pasteText(0)),
]


def edits_during_rename(program, share):
    """A screen reader's changes of the text boxes while the rename runs (the
    window is disabled): every box refuses them and afterwards holds what it
    held; once the rename has ended, the same calls change the text again."""
    app = start_rename(program, share)
    try:
        if not moving(app, share):
            return "the rename's progress box did not show"
        boxes = {name: app.window.getChildAtIndex(i) for name, i in BOXES.items()}
        before = {name: text_of(box) for name, box in boxes.items()}
        # Something on the clipboard for the paste: the first box's text.
        boxes["Edit5"].queryEditableText().copyText(0, len(before["Edit5"]))
        for name, box in boxes.items():
            for _, edit in EDITS:
                edit(box.queryEditableText(), len(text_of(box)))
        changed = [f"{name} reads {text_of(box)[:20]!r}, held {before[name][:20]!r}"
                   for name, box in boxes.items() if text_of(box) != before[name]]
        if not wait_for(lambda: not app.box("Переименование файлов"), 30):
            return "the rename did not end"
        if changed:
            return "changed while the window was busy: " + "; ".join(changed)
        if renamed(share) != len(PAGES):
            return f"{renamed(share)} of {len(PAGES)} files renamed by the preview's names"
        share.delay(0)
        prefix = boxes["Edit5"]
        if not wait_for(lambda: prefix.getState().contains(pyatspi.STATE_ENABLED), 10):
            return "the window stays disabled after the rename"
        prefix.queryEditableText().setTextContents("zz")
        if text_of(prefix) != "zz":
            return f"SetTextContents after the rename: the prefix reads {text_of(prefix)!r}"
        return None
    finally:
        app.stop()


def tiff(pages):
    """An uncompressed grey TIFF of these (width, height) pages."""
    data = bytearray(b"II*\0\0\0\0\0")
    link = 4  # where the offset of the next page's directory goes
    for width, height in pages:
        pixels = len(data)
        data += bytes(range(256)) * (width * height // 256) + bytes(width * height % 256)
        if len(data) % 2:
            data += b"\0"
        struct.pack_into("<I", data, link, len(data))
        tags = [(256, 3, width), (257, 3, height), (258, 3, 8), (259, 3, 1), (262, 3, 1),
                (273, 4, pixels), (277, 3, 1), (278, 3, height), (279, 4, width * height)]
        data += struct.pack("<H", len(tags))
        for tag, kind, value in tags:
            data += struct.pack("<HHI", tag, kind, 1)
            data += struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        link = len(data)
        data += b"\0\0\0\0"
    return bytes(data)


def descendants(node, depth=4):
    yield node
    if depth:
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield from descendants(child, depth - 1)


def page_window(app):
    """The page window on the bus: the program's other frame, and its view,
    the part named by the window's title and described."""
    def page(window):
        if window.childCount == CONTROLS:
            return None
        for node in descendants(window):
            if node is not window and node.name == window.name and node.description:
                return window, node
        return None
    return program_window(app, page)


def page_heard(app, file, description):
    """The page window with the file in its title and the view's description."""
    def heard():
        found = page_window(app)
        if not found:
            return None
        window, view = found
        ok = window.name.startswith(file + " — ") and view.description == description
        return found if ok else None
    return wait_for(heard, 20)


def page_window_heard(program, share):
    """The page window (F3) as a screen reader hears it: named by its title
    (the file, then the program's title), its view described by the file, its
    page of how many and its size; it follows the cursor moved through AT-SPI
    to the next line of the preview."""
    for name in PAGES:
        os.remove(os.path.join(share.source, name))
    with open(os.path.join(share.source, "a_1_2.tif"), "wb") as f:
        f.write(tiff([(40, 30), (24, 16)]))
    with open(os.path.join(share.source, "b_3_4.tif"), "wb") as f:
        f.write(tiff([(32, 48)]))
    app = Program(program, share.path)
    try:
        if not wait_for(lambda: len(items(app.window)) == 2, 30):
            return f"the list shows {items(app.window)}"
        if not act(app.window.getChildAtIndex(5), "press"):
            return "no press on Посмотреть"
        memo = app.window.getChildAtIndex(1)
        if not wait_for(lambda: memo.queryText().getText(0, -1).startswith("k01_2.jpg\n"), 10):
            return f"the preview reads {memo.queryText().getText(0, -1)!r}"
        # The cursor on Memo1's first line, then F3, as the keyboard gives it.
        app.click(*MEMO1_LINE1)
        subprocess.run(["xdotool", "key", "F3"], check=True)
        first = "a_1_2.tif, страница 1 из 2, 40 × 30 точек"
        found = page_heard(app, "a_1_2.tif", first)
        if not found:
            got = page_window(app)
            return ("no page window on the bus" if not got else
                    f"the page window reads {got[0].name!r}, its view {got[1].description!r}")
        window, view = found
        print(f"  [{window.getRoleName()}] {window.name!r}\n  [{view.getRoleName()}] {view.name!r} "
              f"{view.description!r}")
        if not any(n.name == "страница 1 из 2" for n in descendants(window)):
            return "no \"страница 1 из 2\" in the page window"
        memo.queryText().setCaretOffset(len("k01_2.jpg\n"))
        second = "b_3_4.tif, страница 1 из 1, 32 × 48 точек"
        if not page_heard(app, "b_3_4.tif", second):
            return f"after the cursor's move the page window reads {window.name!r}, " \
                   f"its view {view.description!r}"
        return None
    finally:
        app.stop()


def main():
    program, passthrough = (os.path.abspath(a) for a in sys.argv[1:3])
    cases = [
        ("close while the rename's box shows", lambda s: close_during_rename(program, s, False)),
        ("close before the rename's box", lambda s: close_during_rename(program, s, True)),
        ("Alt+F4 while the rename's box shows", lambda s: alt_f4_during_rename(program, s)),
        ("close while the toggle's box shows", lambda s: close_during_toggle(program, s)),
        ("the box's close button stops", lambda s: box_close_stops(program, s)),
        ("toggle through AT-SPI during the rename", lambda s: toggle_during_rename(program, s)),
        ("text edits through AT-SPI during the rename", lambda s: edits_during_rename(program, s)),
        ("the page window through AT-SPI", lambda s: page_window_heard(program, s)),
    ]
    only = os.environ.get("QUILL_CASE")
    failures = 0
    for name, case in cases:
        if only and only not in name:
            continue
        with tempfile.TemporaryDirectory() as root:
            share = Share(passthrough, root)
            try:
                fill(share)
                failure = case(share)
            except Exception as e:  # a step that could not be taken fails the case
                failure = f"{type(e).__name__}: {e}"
            finally:
                while Program.started:
                    Program.started.pop().stop()
                share.delay(0)
                fault = share.close()
            failure = failure or fault
        print(("FAIL: " if failure else "PASS: ") + name + (f": {failure}" if failure else ""))
        failures += bool(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

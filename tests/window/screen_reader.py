"""What a screen reader hears of the window: the program, started in a folder
of its own, is looked up on the accessibility bus (AT-SPI, as Orca does) and
every control's role, name and description is read from there.

    screen_reader.py <program>

Runs inside a session bus and a display (see screen_reader.sh).
"""
import os
import re
import subprocess
import sys
import tempfile

import pyatspi

from atspi_program import find_window

# Role, name and the words its description must hold (None: not checked) of the
# sixteen controls, in the window's order of creation. Memo1's description
# follows the preview's marks and is tested with them.
EXPECTED = [
    (pyatspi.ROLE_LIST, "Файлы папки", "переименовываются"),
    (pyatspi.ROLE_TEXT, "Новые имена", None),
    (pyatspi.ROLE_TEXT, "Первое число", "последнего файла"),
    (pyatspi.ROLE_TEXT, "Второе число", "последнего файла"),
    (pyatspi.ROLE_TEXT, "Префикс первого числа", "первым числом"),
    (pyatspi.ROLE_PUSH_BUTTON, "Посмотреть", None),
    (pyatspi.ROLE_PUSH_BUTTON, "Переименовать", None),
    (pyatspi.ROLE_TEXT, "Префикс второго числа", "вторым числом"),
    (pyatspi.ROLE_TEXT, "Имя-префикс", "нового имени"),
    (pyatspi.ROLE_TEXT, "Разделитель", "между"),
    (pyatspi.ROLE_TEXT, "Расширение", "нового имени"),
    (pyatspi.ROLE_CHECK_BOX, "Отображать все файлы", None),
    # The caption's run of spaces places its second half over Memo3.
    (pyatspi.ROLE_CHECK_BOX, "найти и поставить:", None),
    (pyatspi.ROLE_TEXT, "Найти", "ищутся"),
    (pyatspi.ROLE_TEXT, "Поставить", "«Найти»"),
    (pyatspi.ROLE_PUSH_BUTTON, "запомнить", None),
]
FILES = ["a_12_b_3.jpg", "scan_5.tif"]


def heard(control):
    """Role, name and description, white space as a voice reads it. The role is
    compared by its value: its name differs between versions of AT-SPI ("push
    button" on Debian 12, "button" on 13)."""
    name = re.sub(r"\s+", " ", control.name or "").strip()
    return control.getRole(), name, control.description or ""


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        for name in FILES + ["notes.txt"]:
            open(os.path.join(folder, name), "wb").close()
        # Without the template files the window would open behind an error.
        for name in ("memo2.txt", "memo3.txt"):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"scan\r\n")
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        child = subprocess.Popen([program], cwd=folder, env=env)
        try:
            window = find_window(child.pid, 20)
            if window is None:
                print("the window did not show its sixteen controls on the accessibility bus")
                return 1
            failures = []
            print(f"[{window.getRoleName()}] {window.name!r}")
            for i, (role, name, words) in enumerate(EXPECTED):
                control = window.getChildAtIndex(i)
                got = heard(control)
                print(f"  [{control.getRoleName()}] {got[1]!r}  {got[2]!r}")
                if got[:2] != (role, name):
                    failures.append(f"control {i}: heard {got[0]} {got[1]!r}, expected {role} {name!r}")
                if words is not None and words not in got[2]:
                    failures.append(f"{name}: description {got[2]!r} lacks {words!r}")
            files = window.getChildAtIndex(0)
            items = sorted(files.getChildAtIndex(i).name for i in range(files.childCount))
            if items != sorted(FILES):
                failures.append(f"the list's items read {items}, expected {sorted(FILES)}")
            for failure in failures:
                print("FAIL:", failure)
            return 1 if failures else 0
        finally:
            child.terminate()
            child.wait(10)


if __name__ == "__main__":
    sys.exit(main())

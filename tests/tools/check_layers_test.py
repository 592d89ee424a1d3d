#!/usr/bin/env python3
"""The layering check on small trees: what it lets through and what it stops."""
import contextlib
import importlib.util
import io
import pathlib
import sys
import tempfile
import unittest

TOOLS = pathlib.Path(__file__).resolve().parents[2] / "tools"
spec = importlib.util.spec_from_file_location("check_layers", TOOLS / "check_layers.py")
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

# Headers every case's tree holds, so that an include finds its target.
HEADERS = [
    "src/capture_folder/session_folder.h",
    "src/smart_capture/manager/smart_capture_manager.h",
    "src/smart_capture/commands_adapter/commands_smart_capture.h",
    "src/device_capture/manager/device_session.h",
    "src/cloud/connection.h",
    "src/platform/linux/gtk/gtk_shell.h",
]

# (the including file, what it includes, whether the check passes); an
# include in angle brackets is written with them, any other in quotes.
CASES = [
    ("src/device_capture/manager/device_capture_manager.cpp", "capture_folder/session_folder.h", True),
    ("src/device_capture/manager/device_capture_manager.cpp", "smart_capture/manager/smart_capture_manager.h", False),
    ("src/cloud/video/video_plan.cpp", "device_capture/manager/device_session.h", False),
    ("src/smart_capture/recovery/recovery.cpp", "cloud/connection.h", False),
    ("src/companion/app_link.cpp", "smart_capture/commands_adapter/commands_smart_capture.h", False),
    ("src/companion/geometry.h", "smart_capture/commands_adapter/commands_smart_capture.h", False),
    ("src/capture_folder/session_folder.cpp", "smart_capture/manager/smart_capture_manager.h", False),
    ("app/run.cpp", "device_capture/manager/device_session.h", True),
    # Angle brackets name a project header as quotes do.
    ("src/device_capture/manager/device_capture_manager.cpp", "<capture_folder/session_folder.h>", True),
    ("src/device_capture/manager/device_capture_manager.cpp", "<smart_capture/manager/smart_capture_manager.h>", False),
    ("src/capture_folder/session_folder.cpp", "<smart_capture/manager/smart_capture_manager.h>", False),
    ("src/cloud/connection.cpp", "<vector>", True),
    # A toolkit header is the platform implementations' alone, however it is written.
    ("src/cloud/connection.cpp", "gtk/gtk.h", False),
    ("src/cloud/connection.cpp", "<gtk/gtk.h>", False),
    ("src/device_capture/bridge/screenshot.cpp", "X11/Xlib.h", False),
    ("src/platform/linux/gtk/gtk_shell.cpp", "gtk/gtk.h", True),
    ("src/platform/linux/gtk/gtk_shell.cpp", "<gtk/gtk.h>", True),
    ("app/run.cpp", "<platform/linux/gtk/gtk_shell.h>", True),
]


class LayerCheck(unittest.TestCase):
    def test_includes(self):
        for source, include, passes in CASES:
            with self.subTest(source=source, include=include), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                for header in HEADERS:
                    (root / header).parent.mkdir(parents=True, exist_ok=True)
                    (root / header).write_text("#pragma once\n")
                (root / source).parent.mkdir(parents=True, exist_ok=True)
                written = include if include.startswith("<") else f'"{include}"'
                (root / source).write_text(f"#include {written}\n")
                with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()) as errors:
                    code = check_layers.main(root)
                self.assertEqual(code == 0, passes, errors.getvalue())


if __name__ == "__main__":
    sys.exit(unittest.main())

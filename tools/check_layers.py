#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own, or
of a sibling subsystem on its own layer, or a toolkit header outside the
platform layer's Linux implementations.

The layers, lowest first. A file may include headers of its own layer and of
the layers below it. A layer may hold sibling subsystems side by side; they
stand on the layers below and never on each other: what one hands another
goes through the command layer's interfaces. A new subsystem gets its folder
added to the layer it belongs to here, and nowhere else.

An include is read as the compiler finds it: a quoted one beside the including
file first, then, like one in angle brackets, in the tree's include folders.
Whatever it names in the tree is checked against the layers, however it is
written; what it names outside the tree may still be a toolkit header.
"""
import pathlib
import re
import sys

LAYERS = [
    ("base", ["src/base"]),
    ("json", ["src/json"]),
    ("capture records", ["src/capture_records"]),
    # The compiled-in configuration: identity, windows, security, embedded assets.
    ("manifest", ["manifest"]),
    ("platform", ["src/platform"]),
    ("capture back-end", ["src/capture_backend"]),
    # The box reader the clip recovery and the video upload both read MP4 files with.
    ("MP4 box reader", ["src/mp4"]),
    # The capture folder's writer, error mapping, clock and session opening,
    # shared by desktop and device capture.
    ("capture folder", ["src/capture_folder"]),
    ("command", ["src/commands"]),
    # The capture subsystems: siblings, each its own rank.
    [
        ("smart capture", ["src/smart_capture"]),
        ("device capture", ["src/device_capture"]),
        ("cloud", ["src/cloud"]),
        ("companion", ["src/companion"]),
    ],
    ("app", ["app"]),
]

# Toolkit and system-library headers that only the Linux implementations of
# the platform layer may include.
PLATFORM_ONLY_HEADERS = re.compile(
    r"^(X11/|xcb/|gtk/|gdk/|glib|gio/|webkit|libsoup|libayatana|atspi/|libavcodec/|libavformat/|libavutil/|"
    r"libswscale/|libswresample/|pulse/|libsecret/)"
)
PLATFORM_IMPLEMENTATIONS = "src/platform/linux"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}


def layers_with_ranks():
    for rank, layer in enumerate(LAYERS):
        for name, folders in layer if isinstance(layer, list) else [layer]:
            yield rank, name, folders


def layer_of(relative_path: str):
    best = None
    for rank, name, folders in layers_with_ranks():
        for folder in folders:
            if relative_path == folder or relative_path.startswith(folder + "/"):
                if best is None or len(folder) > best[2]:
                    best = (rank, name, len(folder))
    return None if best is None else best[:2]


# The folders the build names to the compiler for includes, below the root.
INCLUDE_FOLDERS = ("src", ".")


def included_path(root: pathlib.Path, source: pathlib.Path, bracket: str, text: str):
    """The include as a path relative to the root, or None for a header outside the tree."""
    if bracket == '"':
        local = (source.parent / text).resolve()
        if local.is_file():
            return local.relative_to(root).as_posix() if local.is_relative_to(root) else None
    for base in INCLUDE_FOLDERS:
        candidate = root / base / text
        if candidate.is_file():
            return candidate.resolve().relative_to(root).as_posix()
    return None


def main(root: pathlib.Path | None = None) -> int:
    """Checks the tree at root, by default the one this script belongs to."""
    root = root.resolve() if root else pathlib.Path(__file__).resolve().parent.parent
    failures = []
    checked = 0
    for top in ("src", "manifest", "app"):
        for source in sorted((root / top).rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
                continue
            relative = source.relative_to(root).as_posix()
            own = layer_of(relative)
            if own is None:
                failures.append(f"{relative}: the folder belongs to no layer (add it in tools/check_layers.py)")
                continue
            checked += 1
            for number, line in enumerate(source.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                bracket, text = match.groups()
                written = f"<{text}>" if bracket == "<" else f'"{text}"'
                target = included_path(root, source, bracket, text)
                if target is None:
                    if PLATFORM_ONLY_HEADERS.match(text) and not relative.startswith(PLATFORM_IMPLEMENTATIONS + "/"):
                        failures.append(f"{relative}:{number}: includes {written}, which only {PLATFORM_IMPLEMENTATIONS}/ may use")
                    continue
                theirs = layer_of(target)
                if theirs is None:
                    failures.append(f"{relative}:{number}: includes {written} from outside every layer")
                elif theirs[0] > own[0]:
                    failures.append(
                        f"{relative}:{number}: includes {written}: the {own[1]} layer may not include the {theirs[1]} layer above it"
                    )
                elif theirs[0] == own[0] and theirs[1] != own[1]:
                    failures.append(
                        f"{relative}:{number}: includes {written}: the {own[1]} subsystem may not include its sibling, the {theirs[1]}"
                    )
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        print(f"layering: {len(failures)} include(s) break the layer order", file=sys.stderr)
        return 1
    print(f"layering: {checked} files follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())

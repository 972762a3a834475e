#!/usr/bin/env python3
"""Runs one test case exactly as ctest runs the test that holds it.

    scripts/run-case.py [--preset NAME] <Suite.Case> [program arguments ...]

The case is named as the test program lists it (`--gtest_list_tests`), a parameterised one with its
prefix and parameter ("Layouts/SetupLinkEndToEnd.RecorderRefusalsAndFaults/0"). The test preset
(CMakePresets.json, default dev) gives the build tree and the variables ctest sets from the preset
(the sanitizer options, PLAYER_FIXTURES). The script asks ctest for the tree's tests, finds the one
whose gtest filter selects the case, and runs its command (the test launcher with the registry
folder, Qt's platform and the program's own variables, then the program) with the filter naming
that case alone, in the test's working folder and with the test's ENVIRONMENT. Further arguments
go to the program (--gtest_repeat=20, --gtest_break_on_failure). Exits with the test's status.
"""
import fnmatch
import json
import os
import re
import subprocess
import sys

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FILTER_FLAG = "--gtest_filter="


def fail(message):
    print(f"run-case: {message}", file=sys.stderr)
    sys.exit(2)


def preset_field(presets, name, field):
    """A preset's field, following its `inherits` chain; None when no preset in it sets it."""
    by_name = {p["name"]: p for p in presets}
    pending = [name]
    while pending:
        preset = by_name.get(pending.pop(0))
        if preset is None:
            continue
        if field in preset:
            return preset[field]
        inherits = preset.get("inherits", [])
        pending.extend([inherits] if isinstance(inherits, str) else inherits)
    return None


def expand(value, preset_name):
    """The macros this project's presets use: ${sourceDir}, ${presetName}, $env{NAME}."""
    value = value.replace("${sourceDir}", SOURCE_DIR).replace("${presetName}", preset_name)
    return re.sub(r"\$env\{([^}]*)\}", lambda m: os.environ.get(m.group(1), ""), value)


def tree_and_environment(preset_name):
    """The build tree of a test preset and the variables it sets for its tests."""
    with open(os.path.join(SOURCE_DIR, "CMakePresets.json"), encoding="utf-8") as f:
        presets = json.load(f)
    tests = presets.get("testPresets", [])
    if not any(p["name"] == preset_name for p in tests):
        fail(f"no test preset '{preset_name}' in CMakePresets.json")
    configure = preset_field(tests, preset_name, "configurePreset")
    binary_dir = preset_field(presets["configurePresets"], configure, "binaryDir")
    environment = preset_field(tests, preset_name, "environment") or {}
    return expand(binary_dir, configure), {
        name: expand(value, preset_name) for name, value in environment.items()
    }


def selects(gtest_filter, case):
    """Whether a gtest filter ("A.*:B.x-C.*") selects the case."""
    positive, _, negative = gtest_filter.partition("-")

    def any_match(patterns):
        return any(fnmatch.fnmatchcase(case, p) for p in patterns.split(":") if p)

    return (positive == "" or any_match(positive)) and not any_match(negative)


def property_value(test, name):
    for prop in test.get("properties", []):
        if prop["name"] == name:
            return prop["value"]
    return None


def main():
    args = sys.argv[1:]
    preset = "dev"
    if args[:1] == ["--preset"] and len(args) >= 2:
        preset, args = args[1], args[2:]
    if not args or args[0].startswith("-"):
        fail("usage: scripts/run-case.py [--preset NAME] <Suite.Case> [program arguments ...]")
    case, extra = args[0], args[1:]
    tree, preset_environment = tree_and_environment(preset)
    listing = subprocess.run(
        ["ctest", "--test-dir", tree, "--show-only=json-v1"],
        capture_output=True, text=True, check=False)
    if listing.returncode != 0:
        fail(f"ctest could not list the tests of {tree}:\n{listing.stderr}")
    matches = []
    for test in json.loads(listing.stdout).get("tests", []):
        command = test.get("command", [])
        filters = [i for i, word in enumerate(command) if word.startswith(FILTER_FLAG)]
        if filters and selects(command[filters[-1]][len(FILTER_FLAG):], case):
            matches.append((test, command, filters[-1]))
    if len(matches) != 1:
        names = ", ".join(t["name"] for t, _, _ in matches) or "none"
        fail(f"{len(matches)} tests of {tree} hold '{case}' ({names}); "
             "name one case as the program lists it")
    test, command, at = matches[0]
    command = command[:at] + [FILTER_FLAG + case] + command[at + 1:] + extra
    environment = dict(os.environ, **preset_environment)
    for setting in property_value(test, "ENVIRONMENT") or []:
        name, _, value = setting.partition("=")
        environment[name] = value
    print(f"run-case: {test['name']}: {' '.join(command)}", file=sys.stderr)
    status = subprocess.run(command, cwd=property_value(test, "WORKING_DIRECTORY"),
                            env=environment, check=False).returncode
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()

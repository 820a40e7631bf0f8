#!/usr/bin/env python3
"""Validates the JSON trace of every example scenario against docs/trace.schema.json.

Usage: trace_schema_check.py QORSIM SCHEMA EXAMPLES_DIR
Each line must match the schema; the first line is the header, the last the final object, and
the lines between are the events, numbered from 0.
"""
import json
import pathlib
import subprocess
import sys

import jsonschema


def check(qorsim, validator, scenario):
    run = subprocess.run([qorsim, str(scenario), "--json"], capture_output=True, text=True,
                         check=False)
    if run.returncode != 0:
        return [f"qorsim exited with {run.returncode}: {run.stderr.strip()}"]
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    problems = []
    for number, line in enumerate(lines):
        for error in validator.iter_errors(line):
            path = "/".join(str(p) for p in error.absolute_path)
            problems.append(f"line {number + 1} at /{path}: {error.message[:200]}")
    if not lines or "version" not in lines[0]:
        problems.append("the first line is not the header")
    if len(lines) < 2 or "final" not in lines[-1]:
        problems.append("the last line is not the final object")
    events = [line.get("event") for line in lines[1:-1]]
    if events != list(range(len(events))):
        problems.append(f"events are not numbered from 0 in order: {events}")
    return problems


def main():
    qorsim, schema_path, examples = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    schema = json.loads(pathlib.Path(schema_path).read_text())
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    scenarios = sorted(examples.glob("*.toml"))
    failed = False
    for scenario in scenarios:
        for problem in check(qorsim, validator, scenario):
            print(f"{scenario.name}: {problem}")
            failed = True
    print(f"{len(scenarios)} example traces checked against {schema_path}")
    return 1 if failed or not scenarios else 0


if __name__ == "__main__":
    sys.exit(main())

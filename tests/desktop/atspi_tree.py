"""Prints, as JSON, the accessible objects of the application named on the command line, as
the desktop's accessibility bus reports them to a screen reader: [depth, role, name, selected]
for each, in tree order. Runs under the system's Python, where Debian's GObject bindings are."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth, out):
    selected = node.get_state_set().contains(Atspi.StateType.SELECTED)
    out.append([depth, node.get_role_name(), node.get_name(), selected])
    for index in range(node.get_child_count()):
        walk(node.get_child_at_index(index), depth + 1, out)
    return out


desktop = Atspi.get_desktop(0)
apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
found = [walk(app, 0, []) for app in apps if app.get_name() == sys.argv[1]]
print(json.dumps(found[0] if found else None))

"""Small helpers that write C++ laid out like the rest of the code base:
two-space indentation and lines of at most 80 columns."""

COLUMNS = 80


class Writer:
    """Collects lines of C++ at a current indentation."""

    def __init__(self):
        self.lines = []
        self.depth = 0

    def __call__(self, text=""):
        for line in text.split("\n"):
            self.lines.append("  " * self.depth + line if line else "")

    @property
    def column(self):
        return 2 * self.depth

    def indented(self):
        writer = self

        class Scope:
            def __enter__(self):
                writer.depth += 1

            def __exit__(self, *args):
                writer.depth -= 1

        return Scope()

    def text(self):
        return "\n".join(self.lines) + "\n"


def bracketed(prefix, items, suffix, column=0, brackets="()"):
    """`prefix(items)suffix`, with the items wrapped after commas and
    aligned after the bracket when the text does not fit; `column` is where
    the text starts."""
    open_, close = brackets
    one_line = f"{prefix}{open_}{', '.join(items)}{close}{suffix}"
    if column + len(one_line) <= COLUMNS or not items:
        return one_line
    head = prefix + open_
    longest = max(len(item) for item in items) + len(close + suffix)
    if column + len(head) + longest > COLUMNS:
        # The bracket is too far right: the items start on the next line,
        # four columns in.
        lines, pad, current = [head], " " * 4, None
    else:
        lines, pad, current = [], " " * len(head), None
    for i, item in enumerate(items):
        piece = item + (close + suffix if i == len(items) - 1 else ",")
        if current is None:
            current = (pad if lines else head) + piece
        elif column + len(current) + 1 + len(piece) > COLUMNS:
            lines.append(current)
            current = pad + piece
        else:
            current += " " + piece
    lines.append(current)
    return "\n".join(lines)


def comment(w, text, marker="///"):
    """A comment filled to the line length at the writer's indentation."""
    width = COLUMNS - w.column - len(marker) - 1
    line = ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            w(f"{marker} {line}")
            line = word
        else:
            line = f"{line} {word}" if line else word
    w(f"{marker} {line}")


def string(text):
    """A C++ string literal."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def any_failed(conditions, then="  return failure();"):
    """`if (a ||\\n    b)` followed by `then`, for conditions that may span
    several lines (continuations are indented four more)."""
    if not conditions:
        return []
    lines = []
    for i, condition in enumerate(conditions):
        parts = condition.split("\n")
        parts = [("if (" if i == 0 else "    ") + parts[0]] + [
            "    " + part for part in parts[1:]]
        parts[-1] += " ||" if i < len(conditions) - 1 else ")"
        lines += parts
    lines.append(then)
    return lines


def split_params(text):
    """The comma-separated parts of a parameter list, brackets respected."""
    depth, current, parts = 0, "", []
    for ch in text:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    parts.append(current.strip())
    return parts


def declaration(text, column):
    """A one-line function declaration, wrapped like `bracketed`."""
    if column + len(text) <= COLUMNS:
        return text
    head, rest = text.split("(", 1)
    params, tail = rest.rsplit(")", 1)
    return bracketed(head, split_params(params), tail, column)

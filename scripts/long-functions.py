#!/usr/bin/env python3
"""Lists the longest C++ functions of the tree.

A function's length is the number of lines from the line of its name to its closing
brace, both counted. Lambdas count inside the function that holds them; a lambda given
to a variable outside any function counts on its own, under the variable's name.

The text is read by a small lexer first, so nothing inside string literals (raw
strings too), character literals, comments or preprocessor lines is taken for a brace,
and a digit separator (1'000) is not taken for a character literal.

  scripts/long-functions.py                 the 40 longest under src/ and apps/
  scripts/long-functions.py -n 20 src/ui    the 20 longest under src/ui
  scripts/long-functions.py --over 100      how many are longer than 100 lines, then them
"""

import argparse
import os
import re
import sys

IDENT_START = re.compile(r"[A-Za-z_]")
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
STRING_PREFIXES = {"u8", "u", "U", "L"}
RAW_PREFIXES = {"R", "u8R", "uR", "UR", "LR"}
TWO_CHAR = {"::", "->", "&&", "||", "==", "!=", "<=", "+=", "-=", "*=", "/=", "|=", "&=",
            "^=", "%=", "++", "--", "##"}

# Words after which a parenthesis does not open a function's parameters.
NOT_A_NAME = {
    "if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "alignas",
    "decltype", "noexcept", "static_assert", "__attribute__", "__declspec", "throw",
    "requires", "typeid", "co_await", "co_return", "co_yield", "new", "delete", "using",
    "typename", "template", "explicit", "void", "bool", "char", "int", "long", "short",
    "unsigned", "signed", "float", "double", "auto", "asm", "__asm__", "_Pragma",
    "static_cast", "dynamic_cast", "const_cast", "reinterpret_cast",
}
# Words that may follow a function's parameters before its body.
QUALIFIERS = {"const", "volatile", "noexcept", "override", "final", "mutable", "throw",
              "requires", "try", "constexpr", "&", "&&", "->", ":", "{", ";", "=", "[", ","}
ACCESS = {"public", "private", "protected", "signals", "slots", "Q_SIGNALS", "Q_SLOTS"}
CLASS_KEYS = {"class", "struct", "union"}


class Token:
    __slots__ = ("text", "line")

    def __init__(self, text, line):
        self.text = text
        self.line = line

    def __repr__(self):
        return f"{self.text}@{self.line}"


def lex(src):
    """The tokens of a C++ text, without literals' contents, comments and directives."""
    tokens = []
    i, n, line = 0, len(src), 1
    at_line_start = True
    while i < n:
        c = src[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "\\" and i + 1 < n and src[i + 1] == "\n":
            line += 1
            i += 2
            continue
        if c == "/" and src.startswith("//", i):
            while i < n and src[i] != "\n":
                if src[i] == "\\" and src.startswith("\\\n", i):
                    line += 1
                    i += 1
                i += 1
            continue
        if c == "/" and src.startswith("/*", i):
            end = src.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += src.count("\n", i, end)
            i = end
            continue
        if c == "#" and at_line_start:
            # A directive runs to the end of its line, continuations and comments included.
            while i < n and src[i] != "\n":
                if src.startswith("\\\n", i):
                    line += 1
                    i += 2
                    continue
                if src.startswith("/*", i):
                    end = src.find("*/", i + 2)
                    end = n if end < 0 else end + 2
                    line += src.count("\n", i, end)
                    i = end
                    continue
                if src.startswith("//", i):
                    while i < n and src[i] != "\n":
                        i += 1
                    break
                i += 1
            continue
        at_line_start = False
        if IDENT_START.match(c):
            m = IDENT.match(src, i)
            word = m.group(0)
            j = m.end()
            if j < n and src[j] == '"' and word in RAW_PREFIXES:
                i, line = skip_raw_string(src, j, line)
                tokens.append(Token('""', line))
                continue
            if j < n and src[j] in "\"'" and word in STRING_PREFIXES:
                i, line = skip_quoted(src, j, line)
                tokens.append(Token('""', line))
                continue
            tokens.append(Token(word, line))
            i = j
            continue
        if c.isdigit() or (c == "." and i + 1 < n and src[i + 1].isdigit()):
            j = i + 1
            while j < n:
                d = src[j]
                if d.isalnum() or d in "._":
                    j += 1
                elif d == "'" and j + 1 < n and src[j + 1].isalnum():
                    j += 1  # a digit separator
                elif d in "+-" and src[j - 1] in "eEpP" and not src[i:j].lower().startswith("0x") \
                        or d in "+-" and src[j - 1] in "pP":
                    j += 1
                else:
                    break
            tokens.append(Token("0", line))
            i = j
            continue
        if c in "\"'":
            i, line = skip_quoted(src, i, line)
            tokens.append(Token('""', line))
            continue
        two = src[i:i + 2]
        if two in TWO_CHAR:
            tokens.append(Token(two, line))
            i += 2
            continue
        tokens.append(Token(c, line))
        i += 1
    return tokens


def skip_quoted(src, i, line):
    """Skips a string or character literal (and a user-defined suffix) from its quote."""
    quote = src[i]
    i += 1
    n = len(src)
    while i < n and src[i] != quote:
        if src[i] == "\\":
            if i + 1 < n and src[i + 1] == "\n":
                line += 1
            i += 2
            continue
        if src[i] == "\n":
            break  # an unterminated literal ends at its line
        i += 1
    i += 1
    m = IDENT.match(src, i)
    if m and quote == '"':
        i = m.end()
    return i, line


def skip_raw_string(src, i, line):
    """Skips R"delim( ... )delim" from its quote."""
    open_paren = src.find("(", i)
    delim = src[i + 1:open_paren]
    closing = ")" + delim + '"'
    end = src.find(closing, open_paren)
    end = len(src) if end < 0 else end + len(closing)
    line += src.count("\n", i, end)
    m = IDENT.match(src, end)
    if m:
        end = m.end()
    return end, line


class Function:
    __slots__ = ("path", "line", "end", "name")

    def __init__(self, path, line, end, name):
        self.path, self.line, self.end, self.name = path, line, end, name

    @property
    def length(self):
        return self.end - self.line + 1


def matching(tokens, k, into, out_of, step):
    """The index of the bracket that pairs with the one at k, walking by step (1 to
    find a closing bracket, -1 an opening one); the last index walked when none does."""
    depth = 0
    end = len(tokens) if step > 0 else -1
    for j in range(k, end, step):
        t = tokens[j].text
        if t == into:
            depth += 1
        elif t == out_of:
            depth -= 1
            if depth == 0:
                return j
    return end - step


def matching_close(tokens, k, opening, closing):
    """The index of the bracket that closes the one at k."""
    return matching(tokens, k, opening, closing, 1)


def matching_open(tokens, k, opening, closing):
    """The index of the bracket that opens the one at k."""
    return matching(tokens, k, closing, opening, -1)


def head_name(tokens, k):
    """The qualified name of the function whose parameters open at k, and its line."""
    j = k - 1
    parts = []
    # operator symbols: walk back to the word `operator`.
    for back in range(j, max(j - 5, -1), -1):
        if tokens[back].text == "operator":
            symbol = "".join(t.text for t in tokens[back + 1:k])
            parts.append("operator" + (" " if IDENT.match(symbol) else "") + symbol)
            j = back - 1
            break
    else:
        parts.append(tokens[j].text)
        j -= 1
        if j >= 0 and tokens[j].text == "~":
            parts[-1] = "~" + parts[-1]
            j -= 1
    line = tokens[j + 1].line
    while j >= 1 and tokens[j].text == "::":
        j -= 1
        if tokens[j].text == ">":
            j = matching_open_angle(tokens, j) - 1
        if j >= 0 and IDENT.fullmatch(tokens[j].text):
            parts.append(tokens[j].text)
            line = tokens[j].line
            j -= 1
        else:
            break
    return "::".join(reversed(parts)), line, j


def matching_open_angle(tokens, k):
    depth = 0
    for j in range(k, -1, -1):
        t = tokens[j].text
        if t == ">":
            depth += 1
        elif t == "<":
            depth -= 1
            if depth == 0:
                return j
        elif t in ";{}":
            return j + 1
    return 0


def is_candidate(tokens, k):
    """Whether the parenthesis at k may open a function's (or a lambda's) parameters."""
    if k == 0:
        return False
    prev = tokens[k - 1].text
    if prev == "]":
        return True
    if prev == ")" and k >= 3 and tokens[k - 2].text == "(" and tokens[k - 3].text == "operator":
        return True
    if prev == "operator" and k + 1 < len(tokens) and tokens[k + 1].text == ")":
        return False  # the name operator(), its parameters follow
    for back in range(k - 1, max(k - 5, -1), -1):
        if tokens[back].text == "operator":
            return True
    if IDENT.fullmatch(prev):
        return prev not in NOT_A_NAME
    return False


def is_lambda_body(tokens, k):
    """Whether the brace at k opens a lambda's body."""
    j = k - 1
    # Step back over a trailing return type and specifiers.
    while j >= 0 and tokens[j].text not in (")", "]"):
        if tokens[j].text in (";", "{", "}", "=", ",", "(", "[") and tokens[j].text != "->":
            return False
        j -= 1
    if j < 0:
        return False
    if tokens[j].text == "]":
        return tokens[j + 1].text == "{" or tokens[j + 1].text in ("mutable", "->", "noexcept")
    opening = matching_open(tokens, j, "(", ")")
    return opening > 0 and tokens[opening - 1].text == "]"


def functions_of(path, src):
    tokens = lex(src)
    found = []
    n = len(tokens)
    scopes = []  # the names of the classes around, None for a namespace
    i = 0

    def skip_block(k):
        return matching_close(tokens, k, "{", "}") + 1

    while i < n:
        # One declaration at namespace or class level, from its first token.
        start = i
        paren = 0
        angle = 0
        head = None  # index of the "(" of the function's parameters
        head_closed = False
        tail = None  # "qualifiers", "return" or "init"
        initializer = None  # index of a top-level "="
        stop = None
        while i < n:
            tok = tokens[i]
            t = tok.text
            if paren == 0 and t in ACCESS and scopes and scopes[-1] is not None:
                j = i + 1
                while j < n and tokens[j].text in ACCESS:
                    j += 1
                if j < n and tokens[j].text == ":":
                    i = j + 1
                    start = i
                    head, head_closed, tail, initializer = None, False, None, None
                    angle = 0
                    continue
            if t == "operator" and paren == 0:
                # The operator's symbols (<<, =, (), new[]) are its name.
                j = i + 1
                if j + 1 < n and tokens[j].text == "(" and tokens[j + 1].text == ")":
                    j += 2
                while j < n and tokens[j].text not in ("(", ";", "{", "}"):
                    j += 1
                i = j
                continue
            if t == "(":
                if paren == 0 and angle == 0 and initializer is None and head is None \
                        and is_candidate(tokens, i):
                    head = i
                paren += 1
                i += 1
                continue
            if t == ")":
                paren = max(0, paren - 1)
                i += 1
                if paren == 0 and head is not None and not head_closed:
                    after = tokens[i].text if i < n else ";"
                    if after in QUALIFIERS or after.startswith("Q_DECL_"):
                        head_closed = True
                        tail = "qualifiers"
                    else:
                        head = None  # a macro's arguments, not parameters
                continue
            if paren > 0:
                if t == "{":
                    if is_lambda_body(tokens, i) and initializer is not None:
                        stop = ("lambda", i)
                        break
                    i = skip_block(i)
                    continue
                i += 1
                continue
            if t == "<" and i > 0 and (IDENT.fullmatch(tokens[i - 1].text)) and initializer is None \
                    and not (head_closed and tail != "qualifiers"):
                angle += 1
            elif t == ">" and angle > 0:
                angle -= 1
            elif t == "=" and angle == 0 and head is None and initializer is None:
                initializer = i
            elif t == "->" and head_closed:
                tail = "return"
            elif t == ":" and head_closed and tail == "qualifiers":
                tail = "init"
            elif t == ";":
                stop = ("end", i)
                break
            elif t == "}":
                stop = ("close", i)
                break
            elif t == "{":
                stop = ("open", i)
                break
            i += 1
        if stop is None:
            break
        kind, k = stop
        if kind == "end":
            i = k + 1
            continue
        if kind == "close":
            if scopes:
                scopes.pop()
            i = k + 1
            continue
        if kind == "lambda":
            close = matching_close(tokens, k, "{", "}")
            name = tokens[initializer - 1].text if initializer else "?"
            found.append(Function(path, tokens[k].line, tokens[close].line,
                                  qualified(scopes, name + "::<lambda>")))
            i = close + 1
            # Go on reading the same declaration after the lambda.
            continue
        # An opening brace at declaration level.
        words = [tokens[j].text for j in range(start, k)]
        if head is not None and head_closed and initializer is None:
            prev = tokens[k - 1].text
            if tail == "init" and (IDENT.fullmatch(prev) or prev == ">"):
                # A member's braced initializer: part of the constructor's head.
                i = skip_block(k)
            else:
                close = matching_close(tokens, k, "{", "}")
                name, line, _ = head_name(tokens, head)
                if tokens[head - 1].text == "]":
                    name = "<lambda>"
                found.append(Function(path, line, tokens[close].line, qualified(scopes, name)))
                i = close + 1
                continue
            # Read the rest of the constructor's head up to its body.
            i = resume_head(tokens, i, n, path, found, scopes, head)
            continue
        if initializer is not None:
            if is_lambda_body(tokens, k):
                close = matching_close(tokens, k, "{", "}")
                name = tokens[initializer - 1].text
                found.append(Function(path, tokens[k].line, tokens[close].line,
                                      qualified(scopes, name + "::<lambda>")))
                i = close + 1
            else:
                i = skip_block(k)
            # The declaration goes on to its ";".
            i = to_semicolon(tokens, i, n)
            continue
        if "namespace" in words or words == ["extern", '""'] or words == ["extern"]:
            scopes.append(None)
            i = k + 1
            continue
        if "enum" in words:
            i = to_semicolon(tokens, skip_block(k), n)
            continue
        if any(w in CLASS_KEYS for w in words):
            scopes.append(class_name(words))
            i = k + 1
            continue
        # A member's braced initializer or something unknown: skip it whole.
        i = to_semicolon(tokens, skip_block(k), n)
    return found


def resume_head(tokens, i, n, path, found, scopes, head):
    """Reads a constructor's initializers after a braced one, up to its body."""
    while i < n:
        t = tokens[i].text
        if t == "(":
            i = matching_close(tokens, i, "(", ")") + 1
            continue
        if t == "{":
            prev = tokens[i - 1].text
            if IDENT.fullmatch(prev) or prev == ">":
                i = matching_close(tokens, i, "{", "}") + 1
                continue
            close = matching_close(tokens, i, "{", "}")
            name, line, _ = head_name(tokens, head)
            found.append(Function(path, line, tokens[close].line, qualified(scopes, name)))
            return close + 1
        if t in (";", "}"):
            return i + 1
        i += 1
    return i


def to_semicolon(tokens, i, n):
    """Goes on to the end of a declaration whose braces are behind (`} x;`, `};`)."""
    depth = 0
    j = i
    while j < n:
        t = tokens[j].text
        if t == "(":
            depth += 1
        elif t == ")":
            depth -= 1
        elif depth == 0 and t == ";":
            return j + 1
        elif depth == 0 and t in ("{", "}"):
            # Not a declaration that goes on: leave the brace to the caller.
            if t == "{" and j > 0 and tokens[j - 1].text in ("=", ","):
                j = matching_close(tokens, j, "{", "}") + 1
                continue
            return i
        j += 1
    return j


def class_name(words):
    names = []
    seen_key = False
    for w in words:
        if w in CLASS_KEYS:
            seen_key = True
            names = []
            continue
        if not seen_key:
            continue
        if w in (":", "{"):
            break
        if IDENT.fullmatch(w) and w != "final":
            names.append(w)
    return names[-1] if names else "<anonymous>"


def qualified(scopes, name):
    classes = [s for s in scopes if s]
    return "::".join(classes + [name]) if classes else name


SOURCE_SUFFIXES = (".cpp", ".h", ".cc", ".hpp", ".cxx", ".mm")


def sources(roots):
    for root in roots:
        if os.path.isfile(root):
            yield root
            continue
        for folder, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d not in ("node_modules", "third_party"))
            for f in sorted(files):
                if f.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, f)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("roots", nargs="*", default=["src", "apps"])
    parser.add_argument("-n", type=int, default=40, help="how many to list")
    parser.add_argument("--over", type=int, help="count and list those longer than this")
    args = parser.parse_args()
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")) \
        if not any(os.path.exists(r) for r in args.roots) else None
    found = []
    for path in sources(args.roots):
        with open(path, encoding="utf-8", errors="replace") as f:
            found.extend(functions_of(path, f.read()))
    found.sort(key=lambda fn: (-fn.length, fn.path, fn.line))
    if args.over is not None:
        over = [fn for fn in found if fn.length > args.over]
        print(f"{len(over)} functions are longer than {args.over} lines")
        shown = over
    else:
        shown = found[:args.n]
    for fn in shown:
        print(f"{fn.length:5d}  {fn.path}:{fn.line}  {fn.name}")


if __name__ == "__main__":
    sys.exit(main())

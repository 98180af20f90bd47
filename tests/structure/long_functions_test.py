#!/usr/bin/env python3
"""Holds that scripts/long-functions.py measures functions as they are written: braces
inside literals, comments and directives are no braces, and every kind of function
head is found."""

import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "long-functions.py")
spec = importlib.util.spec_from_file_location("long_functions", SCRIPT)
counter = importlib.util.module_from_spec(spec)
spec.loader.exec_module(counter)


def measured(text):
    return {fn.name: (fn.line, fn.length) for fn in counter.functions_of("fixture.cpp", text)}


class BracesThatAreNone(unittest.TestCase):
    # Each body holds a stray brace in some literal or comment; each function is
    # three lines, from its name to its closing brace.
    CASES = {
        "a string": 'void f() {\n  const char* s = "{ \\" {";\n}\n',
        "a raw string": 'void f() {\n  auto s = R"x( { )" } )x";\n}\n',
        "a raw string over lines": 'void f() {\n  auto s = R"(\n{\n{)";\n}\n',
        "a character": "void f() {\n  char c = '{';\n}\n",
        "an escaped quote": "void f() {\n  char c = '\\''; char d = '{';\n}\n",
        "a prefixed string": 'void f() {\n  auto s = u8"{"; auto t = L"}";\n}\n',
        "a digit separator": "void f() {\n  int n = 1'000; char c = '{';\n}\n",
        "a line comment": "void f() {\n  // }\n}\n",
        "a block comment": "void f() {\n  /* } */\n}\n",
        "a directive": "void f() {\n#define OPEN {\n}\n",
        "a continued directive": "void f() {\n#define OPEN \\\n  {\n}\n",
    }

    def test_each_literal_leaves_the_body_whole(self):
        for case, text in self.CASES.items():
            with self.subTest(case):
                lines = text.count("\n")
                self.assertEqual(measured(text), {"f": (1, lines)})

    def test_a_function_after_them_is_found_where_it_is(self):
        text = "".join(self.CASES.values()).replace("void f()", "void g()", 1) + "int h() {\n  return 1;\n}\n"
        self.assertEqual(measured(text)["h"][1], 3)


class FunctionHeads(unittest.TestCase):
    def test_heads_of_every_kind(self):
        text = """namespace a {
namespace {
struct S {
  int m{1};
  std::function<void()> cb = [this] {
    return;
  };
  void inlined() const override { }
};
}  // namespace
class Foo : public Bar {
  Q_OBJECT
  Q_PROPERTY(int x READ x)
 public:
  Foo(int a) : Bar(a), m_x{a}, m_y(2) {
    auto l = [&](int z) { return z; };
  }
};
Foo::~Foo() {
}
template <typename T>
auto Foo::bar(T t) -> std::vector<T> {
  if (t) { return {}; }
  return {};
}
bool operator==(const A&, const B&) { return true; }
QDebug& operator<<(QDebug& d, const Foo&) {
  return d;
}
void Foo::operator()(int) {
}
Foo::operator bool() const {
  return true;
}
Foo& Foo::operator=(const Foo&) {
  return *this;
}
static const std::map<int, int> table = {
  {1, 2}, {3, 4},
};
}  // namespace a
"""
        self.assertEqual(
            measured(text), {
                "S::cb::<lambda>": (5, 3),
                "S::inlined": (8, 1),
                "Foo::Foo": (15, 3),
                "Foo::~Foo": (19, 2),
                "Foo::bar": (22, 4),
                "operator==": (26, 1),
                "operator<<": (27, 3),
                "Foo::operator()": (30, 2),
                "Foo::operator bool": (32, 3),
                "Foo::operator=": (35, 3),
            })


if __name__ == "__main__":
    sys.exit(unittest.main())

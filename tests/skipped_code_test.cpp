#include "scan/skipped/skipped_code.h"

#include "scan/skipped/common_ranges.h"
#include "scan/skipped/inactive_facts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string at(const SkippedPlace& p) {
  return std::to_string(p.line) + ":" + std::to_string(p.column);
}

// Facts as short lines, so a case states them all exactly.
std::string functions_of(const SkippedFacts& f) {
  std::ostringstream out;
  for (const SkippedFunction& fn : f.functions) {
    out << fn.name << "@" << at(fn.name_at) << " " << at(fn.start) << "-" << at(fn.end) << " ["
        << fn.return_text << "] " << fn.params << (fn.is_static ? " static" : "")
        << (fn.old_style ? " old-style" : "") << (fn.closed ? "" : " open") << "\n";
  }
  return out.str();
}

const char* kind_word(SkippedTagKind k) {
  return k == SkippedTagKind::struct_tag ? "struct" : k == SkippedTagKind::union_tag ? "union"
                                                                                    : "enum";
}

std::string bodies_of(const SkippedFacts& f) {
  std::ostringstream out;
  for (const SkippedBody& b : f.bodies) {
    out << kind_word(b.kind) << " " << (b.tag.empty() ? "-" : b.tag) << "@" << at(b.at) << "-"
        << at(b.end) << " " << b.members << (b.parent >= 0 ? " in " + std::to_string(b.parent) : "")
        << (b.closed ? "" : " open") << "\n";
  }
  return out.str();
}

std::string typedefs_of(const SkippedFacts& f) {
  static const char* const targets[] = {"none", "struct", "union", "enum", "typedef"};
  std::ostringstream out;
  for (const SkippedTypedef& t : f.typedefs) {
    out << t.name << "@" << at(t.at) << " " << at(t.start) << "-" << at(t.end) << " "
        << targets[static_cast<int>(t.target)] << " " << (t.target_name.empty() ? "-" : t.target_name)
        << (t.body >= 0 ? " body " + std::to_string(t.body) : "") << (t.plain ? " plain" : "")
        << "\n";
  }
  return out.str();
}

std::string refs_of(const SkippedFacts& f) {
  static const char* const kinds[] = {"call", "name", "struct", "union", "enum"};
  std::ostringstream out;
  for (const SkippedRef& r : f.refs) {
    out << kinds[static_cast<int>(r.kind)] << " " << r.name << "@" << at(r.at);
    if (r.function >= 0) out << " fn " << r.function;
    if (r.body >= 0) out << " body " << r.body;
    out << "\n";
  }
  return out.str();
}

std::string outcomes_of(const SkippedFacts& f) {
  std::string out;
  for (const SkippedRangeOutcome& o : f.ranges) {
    out += o.unclosed ? "unclosed " : "";
    out += o.stray_close ? "stray " : "";
    out += o.too_deep ? "deep " : "";
    out += "|";
  }
  return out;
}

// One range over the whole text, as libclang reports a file that is a
// single `#if ... #endif` group: from line 1 column 1 to the text's end.
std::vector<LineRange> whole(const std::string& text) {
  LineRange r;
  r.begin_line = r.begin_column = 1;
  r.end_line = 1;
  uint32_t column = 1;
  for (char c : text) {
    if (c == '\n') {
      ++r.end_line;
      column = 1;
    } else {
      ++column;
    }
  }
  r.end_column = column;
  return {r};
}

LineRange range(uint32_t bl, uint32_t bc, uint32_t el, uint32_t ec, bool inside = false) {
  LineRange r;
  r.begin_line = bl;
  r.begin_column = bc;
  r.end_line = el;
  r.end_column = ec;
  r.starts_inside = inside;
  return r;
}

struct Case {
  const char* what;
  std::string text;
  std::vector<LineRange> ranges;  // empty: the whole text
  std::string functions;
  std::string outcomes;
};

TEST(SkippedCodeTest, FindsFunctionDefinitionsAndOnlyThem) {
  const Case cases[] = {
      // Ranges as libclang gives them: from the `#` of #else to the end of
      // the #endif keyword.
      {"a function in the #else of a branch taken",
       "#define A 1\n#if A\nint f(void) { return 1; }\n#else\nint g(void) { return 2; }\n#endif\n",
       {range(4, 1, 6, 7)},
       "g@5:5 5:1-5:26 [int] 0\n",
       "|"},
      {"an #ifdef of an undefined macro, return type on the line before",
       "#ifdef NOPE\nstatic const char *\nname_of(int x, char **v)\n{\n  return v[x];\n}\n#endif",
       {},
       "name_of@3:1 2:1-6:2 [static const char *] 2 static\n",
       "|"},
      {"K&R parameters, implicit and explicit return type",
       "#if 0\nlong\nsum(a, b)\n  int a;\n  char *b;\n{\n  return a;\n}\n"
       "main(argc, argv) int argc; char **argv; { return 0; }\n#endif",
       {},
       "sum@3:1 2:1-8:2 [long] 2 old-style\nmain@9:1 9:1-9:54 [] 2 old-style\n",
       "|"},
      {"prototypes, pointers, arrays and initializers are not definitions",
       "#if 0\nint proto(int a);\nextern long other(void);\nint (*fp)(int);\nint arr[] = { 1, 2 };\n"
       "int x = compute(3);\nint ids(a, b);\nint var;\nint real(void) { return 0; }\n#endif",
       {},
       "real@9:5 9:1-9:29 [int] 0\n",
       "|"},
      {"parameter counts, attributes, a declarator in parentheses",
       "#if 0\nstatic int (*pick(int n))(void) { return 0; }\n"
       "void __attribute__((noreturn)) die(const char *m, ...) { for (;;); }\n"
       "int cb(int (*f)(int, int), int n[2]) { return 0; }\n#endif",
       {},
       "pick@2:14 2:1-2:46 [static int(*] 1 static\n"
       "die@3:32 3:1-3:69 [void __attribute__((noreturn))] 1\n"
       "cb@4:5 4:1-4:51 [int] 2\n",
       "|"},
      {"nested branches are all read; alternatives close as one",
       "#if 0\n#ifdef WIN32\nint open_file(const wchar_t *p) {\n#else\nint open_file(const char *p) {\n#endif\n"
       "  if (p) {\n#if X\n    if (a) {\n#elif Y\n    if (b) {\n#else\n    {\n#endif\n      go();\n    }\n  }\n"
       "  return 0;\n}\n#ifdef UNIX\nint u(void) { return 1; }\n#else\nint w(void) { return 2; }\n#endif\n"
       "#endif",
       {},
       "open_file@3:5 3:1-3:34 [int] 1 open\nopen_file@5:5 5:1-19:2 [int] 1\n"
       "u@21:5 21:1-21:26 [int] 0\nw@23:5 23:1-23:26 [int] 0\n",
       "|"},
      {"comments, strings, character literals and continuations hold no braces",
       "#if 0\n/* int no(void) { */\n// int nope(void) { \\\n int hidden(void) {\n"
       "int yes(void)\n{\n  const char *s = \"}{\\\"}\";\n  char c = '}', d = '\\'';\n  /* } */\n"
       "  return 0; // }\n}\nint spl\\\nit(void) { return '{'; }\n#endif",
       {},
       "yes@5:5 5:1-11:2 [int] 0\nsplit@12:5 12:1-13:25 [int] 0\n",
       "|"},
      {"an unterminated literal ends at its line",
       "#if 0\nint q(void) { return \"}; }\nint r(void) { return 0; }\n#endif",
       {},
       "q@2:5 2:1-4:7 [int] 0 open\n",
       "unclosed |"},
      {"a body that does not close ends the reading",
       "#if 0\nint broken(void) {\n  if (x) {\n}\nint lost(void) { return 0; }\n#endif",
       {},
       "broken@2:5 2:1-6:7 [int] 0 open\n",
       "unclosed |"},
      {"a stray closing brace counts for nothing",
       "#else\n  return 2;\n}\nint ok(void) { return 0; }\n#endif",
       {},
       "ok@4:5 4:1-4:27 [int] 0\n",
       "stray |"},
      {"a linkage block is file scope, open or closed in another range",
       "#ifdef __cplusplus\nextern \"C\" {\n#endif\n#if 0\n\"no ;\" extern \"C\" {\nint c_fn(void) { return 0; }\n}\n"
       "#endif\n#ifdef __cplusplus\n}\n#endif\n",
       {range(1, 1, 3, 7), range(4, 1, 8, 7), range(9, 1, 11, 7)},
       "c_fn@6:5 6:1-6:29 [int] 0\n",
       "||stray |"},  // its `}` closes what another range opened
      {"macros with braces in their text are not code",
       "#if 0\n#define OPEN(x) {\n#define CLOSE }\nint m(void) { return 0; }\n"
       "#define LONG(x) \\\n  { x\nint n(void) { return 1; }\n#endif",
       {},
       "m@4:5 4:1-4:26 [int] 0\nn@7:5 7:1-7:26 [int] 0\n",
       "|"},
      {"names that a macro builds are no definitions and end what came before",
       "#if 0\nvoid PREFIX(print)(int a) { }\nunion PREFIX(elt) { int i; };\n"
       "int after(void) { return 0; }\n#endif",
       {},
       "after@4:5 4:1-4:30 [int] 0\n",
       "|"},
      {"a range that starts inside active code gives no definitions",
       "int main(void) {\n#if 0\n  a();\n}\nint z(void) { return 0; }\n#else\n  b();\n#endif\n}\n",
       {range(2, 1, 6, 6, true)},
       "",
       "stray |"},
      {"each range is read on its own",
       "#if 0\nint one(void) {\n#else\n}\n#endif\n#if 0\nint two(void) { return 0; }\n#endif\n",
       {range(1, 1, 3, 6), range(6, 1, 8, 7)},
       "one@2:5 2:1-3:6 [int] 0 open\ntwo@7:5 7:1-7:28 [int] 0\n",
       "unclosed ||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkippedFacts facts = read_skipped_code(c.text, c.ranges.empty() ? whole(c.text) : c.ranges);
    EXPECT_EQ(functions_of(facts), c.functions);
    EXPECT_EQ(outcomes_of(facts), c.outcomes);
  }
}

TEST(SkippedCodeTest, FindsTypeBodiesAndTypedefNames) {
  const std::string text =
      "#ifndef HAVE_POINT\n"
      "struct point {\n"
      "  int x, y;\n"
      "  struct point *next;\n"
      "  int (*cmp)(int a, int b);\n"
      "};\n"
      "typedef struct point point_t, *point_p;\n"
      "typedef struct {\n"
      "  enum color { RED, GREEN = 2, BLUE, } c;\n"
      "  union { int i; float f; };\n"
      "} shape_t;\n"
      "typedef int (*cmp_fn)(const void *, const void *);\n"
      "typedef const point_t cpoint_t;\n"
      "typedef point_t alias_t;\n"
      "typedef enum color (*pick_fn)(int), (WINAPI *win_fn[2])(void);\n"
      "typedef void handler_t(int);\n"
      "struct opaque;\n"
      "int f(void) { struct local { int a; } l; return l.a; }\n"
      "#endif";
  SkippedFacts facts = read_skipped_code(text, whole(text));
  EXPECT_EQ(bodies_of(facts),
            "struct point@2:8-6:2 4\n"
            "struct -@8:9-11:2 2\n"
            "enum color@9:8-9:39 3 in 1\n"
            "union -@10:3-10:28 2 in 1\n");
  EXPECT_EQ(typedefs_of(facts),
            "point_t@7:22 7:1-7:40 struct point plain\n"
            "point_p@7:32 7:1-7:40 struct point\n"
            "shape_t@11:3 8:1-11:11 struct - body 1 plain\n"
            "cmp_fn@12:15 12:1-12:51 none -\n"
            "cpoint_t@13:23 13:1-13:32 typedef point_t\n"
            "alias_t@14:17 14:1-14:25 typedef point_t plain\n"
            "pick_fn@15:22 15:1-15:63 enum color\n"
            "win_fn@15:46 15:1-15:63 enum color\n"
            "handler_t@16:14 16:1-16:29 none -\n");
  EXPECT_EQ(functions_of(facts), "f@18:5 18:1-18:55 [int] 0\n");
}

TEST(SkippedCodeTest, GivesCallsAndTypeUsesAsCandidates) {
  const std::string text =
      "#ifdef NOPE\n"
      "static struct ops table = { .open = opener, .size = sizeof(point_t) };\n"
      "static void helper(struct point *p, point_t q)\n"
      "{\n"
      "  log_msg(\"x(\", (size_t)q.x); /* f(y) */\n"
      "  p->draw(p);\n"
      "  if (q.x) helper(p, q);\n"
      "}\n"
      "int z = compute(1);\n"
      "struct s { union u *m; };\n"
      "#endif";
  SkippedFacts facts = read_skipped_code(text, whole(text));
  EXPECT_EQ(refs_of(facts),
            "struct ops@2:15\n"
            "name table@2:19\n"
            "name opener@2:37\n"
            "name point_t@2:60\n"
            "struct point@3:27\n"
            "name p@3:34\n"
            "name point_t@3:37\n"
            "name q@3:45\n"
            "call log_msg@5:3 fn 0\n"
            "name size_t@5:18 fn 0\n"
            "name q@5:25 fn 0\n"
            "name p@6:3 fn 0\n"
            "name p@6:11 fn 0\n"
            "name q@7:7 fn 0\n"
            "call helper@7:12 fn 0\n"
            "name p@7:19 fn 0\n"
            "name q@7:22 fn 0\n"
            "name z@9:5\n"
            "call compute@9:9\n"
            "union u@10:18 body 0\n"
            "name m@10:21 body 0\n");
}

TEST(SkippedCodeTest, ReferencesInARangeInsideActiveCodeBelongToNoSkippedFunction) {
  const std::string text =
      "int main(void) {\n#if 0\n  a(sizeof(struct t));\n  { b(); }\n#else\n  c();\n#endif\n}\n";
  SkippedFacts facts = read_skipped_code(text, {range(2, 1, 5, 6, true)});
  EXPECT_EQ(refs_of(facts), "call a@3:3\nstruct t@3:19\ncall b@4:5\n");
  EXPECT_EQ(outcomes_of(facts), "|");
}

TEST(SkippedCodeTest, ClampsRangesToTheText) {
  const std::string text = "#if 0\nint f(void) { return 0; }\n#endif";
  const std::vector<LineRange> ranges = {range(1, 1, 99, 1), range(3, 1, 2, 1), range(0, 0, 0, 0),
                                         range(1, 200, 2, 400)};
  SkippedFacts facts = read_skipped_code(text, ranges);
  // Only the first range holds f whole; the last starts past line 1's end,
  // which is the start of line 2, and ends at line 2's end.
  EXPECT_EQ(functions_of(facts), "f@2:5 2:1-2:26 [int] 0\nf@2:5 2:1-2:26 [int] 0\n");
  EXPECT_EQ(outcomes_of(facts), "||||");
}

// Every place lies in the text and its line and column agree with its offset.
void expect_places_consistent(const std::string& text, const SkippedFacts& facts) {
  auto check = [&](const SkippedPlace& p) {
    ASSERT_LE(p.offset, text.size());
    uint32_t line = 1, column = 1;
    for (uint32_t i = 0; i < p.offset; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    ASSERT_EQ(p.line, line);
    ASSERT_EQ(p.column, column);
  };
  for (const SkippedFunction& f : facts.functions) {
    check(f.name_at);
    check(f.start);
    check(f.end);
    ASSERT_FALSE(f.name.empty());
    ASSERT_LE(f.start.offset, f.name_at.offset);
    ASSERT_LT(f.name_at.offset, f.end.offset);
  }
  for (const SkippedBody& b : facts.bodies) {
    check(b.at);
    check(b.end);
  }
  for (const SkippedTypedef& t : facts.typedefs) {
    check(t.at);
    ASSERT_FALSE(t.name.empty());
  }
  for (const SkippedRef& r : facts.refs) {
    check(r.at);
    // The name as written, line continuations taken out.
    std::string written;
    for (size_t i = r.at.offset; i < text.size() && written.size() < r.name.size(); ++i) {
      if (text.compare(i, 2, "\\\n") == 0) {
        ++i;
      } else if (text.compare(i, 3, "\\\r\n") == 0) {
        i += 2;
      } else {
        written += text[i];
      }
    }
    ASSERT_EQ(written, r.name);
  }
}

TEST(SkippedCodeTest, RandomTextNeitherCrashesNorHangs) {
  std::mt19937 random(19);
  static const std::string pieces[] = {
      "{", "}", "(", ")", ";", ",", "=", "*", "\"", "'", "/*", "*/", "//", "\\\n", "\n", "#if 1\n",
      "#else\n", "#endif\n", "#define X {\n", "struct", "enum", "typedef", "int", "f", "a", " ",
      "->", ".", "[", "]", "0", "static", "\\", "\r\n"};
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) {
      if (random() % 4 == 0)
        text += static_cast<char>(random() % 256);
      else
        text += pieces[random() % (sizeof(pieces) / sizeof(pieces[0]))];
    }
    std::vector<LineRange> ranges = whole(text);
    ranges.push_back(range(static_cast<uint32_t>(random() % 6), static_cast<uint32_t>(random() % 9),
                           static_cast<uint32_t>(random() % 8), static_cast<uint32_t>(random() % 9),
                           random() % 2 == 0));
    SkippedFacts facts = read_skipped_code(text, ranges);
    ASSERT_EQ(facts.ranges.size(), 2u);
    expect_places_consistent(text, facts);
    if (::testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "input of round " << round << ": " << text;
      return;
    }
  }
}

TEST(SkippedCodeTest, HostileShapesStayCheap) {
  struct Shape {
    const char* what;
    std::string text;
    std::string outcomes;
  };
  const Shape shapes[] = {
      {"deep braces", std::string(200000, '{'), "unclosed deep |"},
      {"deep conditionals", [] {
         std::string t;
         for (int i = 0; i < 20000; ++i) t += "#if X\n{\n";
         return t;
       }(), "unclosed deep |"},
      {"one long declaration", [] {
         std::string t = "int f";
         for (int i = 0; i < 100000; ++i) t += "(a)";
         return t + " {";
       }(), "unclosed |"},
      {"many alternatives", [] {
         std::string t = "int f(void) {\n";
         for (int i = 0; i < 20000; ++i) t += "#if A\n{\n#else\n{\n#endif\n";
         return t;
       }(), "unclosed deep |"},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    auto started = std::chrono::steady_clock::now();
    SkippedFacts facts = read_skipped_code(s.text, whole(s.text));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(outcomes_of(facts), s.outcomes);
    EXPECT_LT(seconds, 5.0);
  }
}

// ---- merging into the compiled facts ----

FuncFact compiled_function(const std::string& name, bool defined, uint32_t offset,
                           uint32_t end = 0, uint32_t file = 1) {
  FuncFact f;
  f.usr = "c:@F@" + name;
  f.key = defined ? f.usr + "|" + std::to_string(file) + ":" + std::to_string(offset) : f.usr;
  f.name = name;
  f.defined = defined;
  f.declared_here = true;
  f.where.file = file;
  f.where.offset = offset;
  f.where.valid = true;
  f.start_offset = offset;
  f.end_offset = end;
  return f;
}

TypeFact compiled_type(const std::string& name, TypeKind kind, bool complete) {
  TypeFact t;
  t.usr = (kind == TypeKind::typedef_kind ? "c:@T@" : "c:@S@") + name;
  t.key = complete ? t.usr + "|2:0" : t.usr;
  t.name = name;
  t.kind = kind;
  t.complete = complete;
  t.declared_here = true;
  t.declared.file = t.body.file = 2;
  t.declared.valid = t.body.valid = true;
  return t;
}

TEST(InactiveFactsTest, AddsWhatNoUnitCompiledAndKeepsReferencesToKnownNames) {
  const std::string text =
      "#if 0\n"
      "int only_declared(int a) { return active_fn(a) + unknown(a); }\n"
      "int dup(void) { return 0; }\n"
      "struct fwd { struct point *p; len_t n; };\n"
      "typedef struct fwd fwd_t;\n"
      "fwd_t *make(void) { return dup(); }\n"
      "#endif";
  auto offset = [&](const char* word) { return static_cast<uint32_t>(text.find(word)); };
  TuFacts unit;
  unit.funcs = {compiled_function("active_fn", true, 900),
                compiled_function("only_declared", false, 950),
                compiled_function("dup", true, 980),
                // One unit compiled `make`: it is no inactive definition.
                compiled_function("make", true, offset("make"), offset("#endif"))};
  unit.types = {compiled_type("point", TypeKind::struct_kind, true),
                compiled_type("fwd", TypeKind::struct_kind, false),
                compiled_type("len_t", TypeKind::typedef_kind, true)};
  TypeUse seen;  // a unit that compiled the member saw this use already
  seen.key = "c:@T@len_t|2:0";
  seen.at.file = 1;
  seen.at.offset = offset("len_t");
  unit.type_uses = {seen};

  SkippedFacts facts = read_skipped_code(text, whole(text));
  const std::string open = "#if 0\nint open_one(void) {\n#endif";
  std::vector<SkippedReading> readings = {{1, facts}, {1, facts},
                                          {2, read_skipped_code(open, whole(open))}};
  InactiveFacts inactive = inactive_facts({unit}, readings);

  std::ostringstream funcs;
  for (const FuncFact& f : inactive.unit.funcs)
    funcs << f.name << " " << f.key << " " << f.usr << " " << f.where.line << " [" << f.return_text
          << "] " << f.start_line << "-" << f.end_line << (f.defined ? " defined" : "") << "\n";
  const std::string fn = "~skipped|F|1:";
  EXPECT_EQ(funcs.str(),
            "only_declared " + fn + std::to_string(offset("only_declared")) +
                " c:@F@only_declared 2 [int] 2-2 defined\n"
                "dup " + fn + std::to_string(offset("dup(void)")) + " " + fn +
                std::to_string(offset("dup(void)")) + " 3 [int] 3-3 defined\n");

  std::ostringstream types;
  for (const TypeFact& t : inactive.unit.types)
    types << t.name << " " << t.usr << " " << t.declared.line << " " << t.members << " -> "
          << t.target << "\n";
  const std::string ty = "~skipped|T|1:";
  const std::string fwd = ty + std::to_string(offset("fwd {"));
  const std::string fwd_t = ty + std::to_string(offset("fwd_t;"));
  EXPECT_EQ(types.str(), "fwd c:@S@fwd 4 2 -> \n"
                         "fwd_t " + fwd_t + " 5 0 -> \n");  // a tag elsewhere: its own type

  std::ostringstream uses;
  for (const FuncUse& u : inactive.unit.func_uses)
    uses << "call " << u.key << " @" << u.at.line << ":" << u.at.column << " in " << u.caller << "\n";
  for (const TypeUse& u : inactive.unit.type_uses) {
    uses << "type " << u.key << " @" << u.at.line << ":" << u.at.column;
    for (const std::string& e : u.enclosing) uses << " in " << e;
    uses << "\n";
  }
  EXPECT_EQ(uses.str(),
            "call c:@F@active_fn|1:900 @2:35 in " + fn + std::to_string(offset("only_declared")) +
                "\n"
                "call c:@F@dup|1:980 @6:28 in c:@F@make|1:" + std::to_string(offset("make")) + "\n"
                "type c:@S@point|2:0 @4:21 in " + fwd + "\n"
                "type " + fwd + " @5:16 in " + fwd_t + "\n"
                "type " + fwd_t + " @6:1\n");
  EXPECT_EQ(inactive.functions, 2u);
  EXPECT_EQ(inactive.types, 2u);
  EXPECT_EQ(inactive.keys.size(), 4u);
}

TEST(InactiveFactsTest, AReplacementOfASystemFunctionIsAFunctionOfItsOwn) {
  // getopt declared by a system header only; own_fn by a scanned one.
  FuncFact system = compiled_function("getopt", false, 10, 20, 2);
  system.declared_here = false;
  TuFacts unit;
  unit.funcs = {system, compiled_function("own_fn", false, 30, 40, 2)};
  const std::string text = "#if 0\nint getopt(int c) { return c; }\nint own_fn(void) { return 0; }\n#endif";
  InactiveFacts inactive = inactive_facts({unit}, {{1, read_skipped_code(text, whole(text))}});
  ASSERT_EQ(inactive.unit.funcs.size(), 2u);
  EXPECT_EQ(inactive.unit.funcs[0].usr, inactive.unit.funcs[0].key);
  EXPECT_EQ(inactive.unit.funcs[1].usr, "c:@F@own_fn");
}

TEST(InactiveFactsTest, ACallInsideAnActiveFunctionIsItsCallAndPrefersTheFilesStaticFunction) {
  const std::string text = "int main(void) {\n#if 0\n  helper(); gone();\n#endif\n}\n";
  TuFacts unit;
  FuncFact local = compiled_function("helper", true, 500, 600, 3);
  local.is_static = true;
  local.key += "|static";
  FuncFact elsewhere = compiled_function("gone", true, 10, 20, 4);
  elsewhere.is_static = true;  // static in another file: not this call's
  unit.funcs = {compiled_function("helper", true, 700, 800, 4), local, elsewhere,
                compiled_function("main", true, 4, static_cast<uint32_t>(text.size()), 3)};
  std::vector<SkippedReading> readings = {{3, read_skipped_code(text, {range(2, 1, 4, 7, true)})}};
  InactiveFacts inactive = inactive_facts({unit}, readings);
  ASSERT_EQ(inactive.unit.func_uses.size(), 1u);
  EXPECT_EQ(inactive.unit.func_uses[0].key, local.key);
  EXPECT_EQ(inactive.unit.func_uses[0].caller, "c:@F@main|3:4");
  EXPECT_EQ(inactive.unit.func_uses[0].at.line, 3u);
  EXPECT_TRUE(inactive.unit.funcs.empty());
}

// The text that every unit reading a file skipped, as "line:col-line:col"
// with "inside" when the piece continues a declaration of compiled code.
std::string shown(const std::vector<SkippedSpan>& spans) {
  std::ostringstream out;
  for (const SkippedSpan& k : spans)
    out << k.begin_line << ":" << k.begin_column << "-" << k.end_line << ":" << k.end_column
        << (k.starts_inside ? " inside" : "") << "\n";
  return out.str();
}

SkippedSpan span(uint32_t bl, uint32_t bc, uint32_t el, uint32_t ec, bool inside = false) {
  SkippedSpan k;
  k.file = 1;
  k.begin_line = bl;
  k.begin_column = bc;
  k.end_line = el;
  k.end_column = ec;
  k.starts_inside = inside;
  return k;
}

TEST(CommonRangesTest, KeepsOnlyWhatEveryUnitSkipped) {
  struct RangeCase {
    const char* label;
    std::vector<std::vector<SkippedSpan>> units;
    std::string common;
  };
  const std::vector<RangeCase> cases = {
      {"one unit", {{span(5, 1, 9, 2), span(1, 1, 3, 2)}}, "1:1-3:2\n5:1-9:2\n"},
      {"alike", {{span(1, 1, 3, 2)}, {span(1, 1, 3, 2)}}, "1:1-3:2\n"},
      // A unit that skipped nothing there compiled it all.
      {"one compiled it", {{span(1, 1, 3, 2)}, {}}, ""},
      // One unit took the branch and skipped a nested group inside a
      // function: the piece is that group, inside, as that unit saw it.
      {"nested in a compiled body", {{span(1, 1, 12, 2)}, {span(5, 1, 7, 2, true)}},
       "5:1-7:2 inside\n"},
      {"nested, the other unit first", {{span(5, 1, 7, 2, true)}, {span(1, 1, 12, 2)}},
       "5:1-7:2 inside\n"},
      // Where the wider range begins, its own word stands.
      {"wider range opens it", {{span(3, 1, 8, 2, true)}, {span(3, 1, 12, 2)}}, "3:1-8:2 inside\n"},
      // The #if branch of one unit and the #else of another meet on the
      // #else line only: no text both skipped.
      {"branches that meet", {{span(1, 1, 4, 6)}, {span(4, 1, 8, 7)}}, ""},
      {"three units", {{span(1, 1, 20, 2)}, {span(2, 1, 10, 2), span(12, 1, 19, 2)},
                       {span(5, 1, 15, 2)}},
       "5:1-10:2\n12:1-15:2\n"},
      {"no unit", {}, ""},
  };
  for (const RangeCase& c : cases) EXPECT_EQ(shown(common_ranges(c.units)), c.common) << c.label;
}

}  // namespace

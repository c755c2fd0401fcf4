#include "scan/skipped/skipped_code.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Limits that keep hostile text from costing more than linear time.
constexpr size_t kMaxFrames = 1000;       // nested braces
constexpr size_t kMaxConditions = 200;    // nested #if groups with a saved state
constexpr size_t kMaxDeclaration = 2048;  // tokens kept of one declaration

enum class Tk : uint8_t { ident, number, literal, punct, directive, body };

struct Token {
  Tk kind = Tk::punct;
  std::string_view text;  // in the spliced text; for a directive its keyword
  uint32_t offset = 0;    // file offset of its first byte
  uint32_t end = 0;       // file offset just past it
  int body = -1;          // Tk::body: the body's index, -1 for a block
};

bool is(const Token& t, std::string_view text) {
  return (t.kind == Tk::punct || t.kind == Tk::ident) && t.text == text;
}

bool is_keyword(std::string_view w) {
  static const std::unordered_set<std::string_view> words = {
      "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else",
      "enum", "extern", "float", "for", "goto", "if", "inline", "int", "long", "register",
      "restrict", "return", "short", "signed", "sizeof", "static", "struct", "switch", "typedef",
      "union", "unsigned", "void", "volatile", "while", "_Alignas", "_Alignof", "_Atomic", "_Bool",
      "_Complex", "_Generic", "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local",
      "alignas", "alignof", "bool", "true", "false", "static_assert", "thread_local", "nullptr",
      "typeof", "_Pragma", "asm", "__asm", "__asm__", "__attribute", "__attribute__",
      "__declspec", "__extension__", "__inline", "__inline__", "__restrict", "__restrict__",
      "__const", "__const__", "__volatile", "__volatile__", "__signed", "__signed__",
      "__typeof", "__typeof__", "__alignof", "__alignof__", "__thread", "__int128"};
  return words.count(w) != 0;
}

// Words whose parenthesised argument is not part of a declarator.
bool is_attribute(const Token& t) {
  return t.kind == Tk::ident &&
         (t.text == "__attribute__" || t.text == "__attribute" || t.text == "__declspec" ||
          t.text == "asm" || t.text == "__asm" || t.text == "__asm__" || t.text == "_Alignas" ||
          t.text == "alignas");
}

bool is_name(const Token& t) { return t.kind == Tk::ident && !is_keyword(t.text); }

bool is_tag_word(const Token& t) {
  return t.kind == Tk::ident && (t.text == "struct" || t.text == "union" || t.text == "enum");
}

SkippedTagKind tag_kind(const Token& t) {
  return t.text == "struct" ? SkippedTagKind::struct_tag
         : t.text == "union" ? SkippedTagKind::union_tag
                             : SkippedTagKind::enum_tag;
}

bool ident_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '$' || c >= 0x80;
}

// The text of a range with every backslash-newline removed, each byte
// knowing its offset in the file.
struct Spliced {
  std::string text;
  std::vector<uint32_t> where;  // one more than text: the range's end
};

Spliced splice(std::string_view file, uint32_t begin, uint32_t end) {
  Spliced s;
  for (uint32_t i = begin; i < end;) {
    if (file[i] == '\\' && i + 1 < end && file[i + 1] == '\n') {
      i += 2;
    } else if (file[i] == '\\' && i + 2 < end && file[i + 1] == '\r' && file[i + 2] == '\n') {
      i += 3;
    } else {
      s.text += file[i];
      s.where.push_back(i++);
    }
  }
  s.where.push_back(end);
  return s;
}

// Splits spliced text into tokens; comments vanish, literals are one token
// (ending at the line's end when unterminated, as in skipped prose), and a
// directive is one token however many lines its comments span.
std::vector<Token> tokenize(const Spliced& s) {
  std::vector<Token> out;
  const std::string& t = s.text;
  const size_t n = t.size();
  size_t i = 0;
  bool line_start = true;
  auto at = [&](size_t k) { return k < n ? t[k] : '\0'; };
  auto skip_literal = [&](size_t k) {  // k at the opening quote; returns the index past it
    char q = t[k++];
    while (k < n && t[k] != q && t[k] != '\n') k += (t[k] == '\\' && k + 1 < n) ? 2 : 1;
    return k < n && t[k] == q ? k + 1 : std::min(k, n);
  };
  auto skip_block_comment = [&](size_t k) {  // k at the '/'
    size_t close = t.find("*/", k + 2);
    return close == std::string::npos ? n : close + 2;
  };
  auto emit = [&](Tk kind, size_t from, size_t to) {
    Token tok;
    tok.kind = kind;
    tok.text = std::string_view(t).substr(from, to - from);
    tok.offset = s.where[from];
    tok.end = to > from ? s.where[to - 1] + 1 : s.where[from];
    out.push_back(tok);
  };
  while (i < n) {
    char c = t[i];
    if (c == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '/' && at(i + 1) == '/') {
      while (i < n && t[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && at(i + 1) == '*') {
      i = skip_block_comment(i);
      continue;
    }
    bool first = line_start;
    line_start = false;
    size_t from = i;
    if (c == '#' && first) {
      ++i;
      while (i < n && (t[i] == ' ' || t[i] == '\t')) ++i;
      size_t word = i;
      while (i < n && ident_char(static_cast<unsigned char>(t[i]))) ++i;
      Token tok;
      tok.kind = Tk::directive;
      tok.text = std::string_view(t).substr(word, i - word);
      tok.offset = s.where[from];
      while (i < n && t[i] != '\n') {
        if (t[i] == '/' && at(i + 1) == '*')
          i = skip_block_comment(i);
        else if (t[i] == '/' && at(i + 1) == '/')
          while (i < n && t[i] != '\n') ++i;
        else if (t[i] == '"' || t[i] == '\'')
          i = skip_literal(i);
        else
          ++i;
      }
      tok.end = s.where[i];
      out.push_back(tok);
      continue;
    }
    if (ident_char(static_cast<unsigned char>(c)) && !(c >= '0' && c <= '9')) {
      while (i < n && ident_char(static_cast<unsigned char>(t[i]))) ++i;
      std::string_view w = std::string_view(t).substr(from, i - from);
      if ((w == "L" || w == "u" || w == "U" || w == "u8") && (at(i) == '"' || at(i) == '\'')) {
        i = skip_literal(i);
        emit(Tk::literal, from, i);
      } else {
        emit(Tk::ident, from, i);
      }
      continue;
    }
    if ((c >= '0' && c <= '9') || (c == '.' && at(i + 1) >= '0' && at(i + 1) <= '9')) {
      ++i;
      while (i < n) {
        char d = t[i];
        if ((d == '+' || d == '-') && (t[i - 1] == 'e' || t[i - 1] == 'E' || t[i - 1] == 'p' ||
                                       t[i - 1] == 'P'))
          ++i;
        else if (ident_char(static_cast<unsigned char>(d)) || d == '.')
          ++i;
        else
          break;
      }
      emit(Tk::number, from, i);
      continue;
    }
    if (c == '"' || c == '\'') {
      i = skip_literal(i);
      emit(Tk::literal, from, i);
      continue;
    }
    static const char* const longer[] = {"...", "->", "++", "--", "<<", ">>", "<=", ">=", "==",
                                         "!=",  "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=",
                                         "|=",  "^=", "##"};
    size_t len = 1;
    for (const char* op : longer) {
      std::string_view o(op);
      if (t.compare(i, o.size(), o) == 0) {
        len = o.size();
        break;
      }
    }
    i += len;
    emit(Tk::punct, from, i);
  }
  return out;
}

// Tokens joined as compiled return texts are: a blank between words, none
// inside parentheses, before a comma or between stars ("char **").
std::string join_tokens(const std::vector<Token>& tokens, size_t from, size_t to) {
  std::string text;
  for (size_t k = from; k < to; ++k) {
    const Token& tok = tokens[k];
    if (tok.kind == Tk::body) continue;
    std::string_view w = tok.text;
    if (!text.empty()) {
      char last = text.back();
      bool tight = last == '(' || w == ")" || w == "," || w == "(" || w == "[" || w == "]" ||
                   (last == '*' && w == "*");
      if (!tight) text += ' ';
    }
    text.append(w.data(), w.size());
  }
  return text;
}

// The '(' matching the ')' at `close`, scanning back; -1 when none.
long match_open(const std::vector<Token>& s, long close) {
  int depth = 0;
  for (long k = close; k >= 0; --k) {
    const Token& t = s[static_cast<size_t>(k)];
    if (t.kind != Tk::punct) continue;
    if (t.text == ")") ++depth;
    if (t.text == "(" && --depth == 0) return k;
  }
  return -1;
}

// The ')' matching the '(' at `open`; -1 when none.
long match_close(const std::vector<Token>& s, long open) {
  int depth = 0;
  for (size_t k = static_cast<size_t>(open); k < s.size(); ++k) {
    const Token& t = s[k];
    if (t.kind != Tk::punct) continue;
    if (t.text == "(") ++depth;
    if (t.text == ")" && --depth == 0) return static_cast<long>(k);
  }
  return -1;
}

// Index before any attribute groups that end at `j`.
long skip_attributes_back(const std::vector<Token>& s, long j) {
  while (j >= 1 && is(s[static_cast<size_t>(j)], ")")) {
    long m = match_open(s, j);
    if (m < 1 || !is_attribute(s[static_cast<size_t>(m - 1)])) break;
    j = m - 2;
  }
  return j;
}

// Parameters declared between `open` and `close`: items at depth 0, with
// `(void)` and `...` counting none.
uint32_t count_params(const std::vector<Token>& s, long open, long close) {
  size_t a = static_cast<size_t>(open) + 1, b = static_cast<size_t>(close);
  if (a >= b) return 0;
  if (b - a == 1 && is(s[a], "void")) return 0;
  uint32_t count = 0;
  int depth = 0;
  bool item = false, ellipsis = false;
  for (size_t k = a; k <= b; ++k) {
    if (k == b || (depth == 0 && is(s[k], ","))) {
      if (item && !ellipsis) ++count;
      item = ellipsis = false;
      continue;
    }
    if (is(s[k], "(") || is(s[k], "[")) ++depth;
    if (is(s[k], ")") || is(s[k], "]")) --depth;
    if (is(s[k], "...")) ellipsis = true;
    item = true;
  }
  return count;
}

enum class Fk : uint8_t { file, outer, function, tag, block };

struct Frame {
  Fk kind = Fk::file;
  int index = -1;     // the function or body it is
  int function = -1;  // innermost skipped function around it (or it)
  int body = -1;      // innermost skipped body around it (or it)
  std::vector<Token> seg;  // file and tag frames: the declaration being read
  int paren = 0;
  bool after_equals = false;
  bool item_open = false;  // enum body: an enumerator since the last comma
  int linkage = 0;         // file frame: open `extern "C" {` blocks, which stay file scope
};

struct State {
  std::vector<Frame> frames;
  // An old-style function head and the parameter declarations read after it.
  std::vector<Token> kr;
  size_t kr_name = 0;
  std::vector<std::string_view> kr_params;
};

class RangeReader {
 public:
  RangeReader(const std::vector<uint32_t>& line_starts, SkippedFacts& facts)
      : line_starts_(line_starts), facts_(facts) {}

  SkippedRangeOutcome read(const std::vector<Token>& tokens, bool inside, uint32_t range_end) {
    SkippedRangeOutcome outcome;
    State st;
    Frame base;
    base.kind = inside ? Fk::outer : Fk::file;
    st.frames.push_back(base);
    std::vector<State> saved;
    size_t unsaved = 0;
    const size_t first_ref = facts_.refs.size();
    defined_.clear();

    // Index of the next token that is not a directive.
    std::vector<size_t> next(tokens.size() + 1, tokens.size());
    for (size_t k = tokens.size(); k-- > 0;)
      next[k] = tokens[k].kind == Tk::directive ? next[k + 1] : k;
    const Token* last = nullptr;

    for (size_t k = 0; k < tokens.size(); ++k) {
      const Token& t = tokens[k];
      if (t.kind == Tk::directive) {
        // The range's own opening directive is not a nested group: its
        // closing directive ends the range and must not rewind the state.
        if (k == 0) continue;
        std::string_view d = t.text;
        if (d == "if" || d == "ifdef" || d == "ifndef") {
          if (saved.size() < kMaxConditions && unsaved == 0)
            saved.push_back(st);
          else
            ++unsaved;
        } else if (d == "elif" || d == "else" || d == "elifdef" || d == "elifndef") {
          if (unsaved == 0 && !saved.empty()) st = saved.back();
        } else if (d == "endif") {
          if (unsaved > 0)
            --unsaved;
          else if (!saved.empty())
            saved.pop_back();
        }
        continue;
      }
      size_t after = next[k + 1];
      const Token* following = after < tokens.size() ? &tokens[after] : nullptr;
      note_reference(st.frames.back(), t, last, following);
      last = &t;
      if (!step(st, t, outcome)) break;
    }

    for (size_t f = st.frames.size(); f-- > 1;) {
      const Frame& fr = st.frames[f];
      if (fr.kind == Fk::function) facts_.functions[static_cast<size_t>(fr.index)].end = place(range_end);
      if (fr.kind == Fk::tag) facts_.bodies[static_cast<size_t>(fr.index)].end = place(range_end);
    }
    if (st.frames.size() > 1) outcome.unclosed = true;

    // Names being defined are no references to themselves.
    auto& refs = facts_.refs;
    refs.erase(std::remove_if(refs.begin() + static_cast<long>(first_ref), refs.end(),
                              [&](const SkippedRef& r) { return defined_.count(r.at.offset) != 0; }),
               refs.end());
    return outcome;
  }

 private:
  SkippedPlace place(uint32_t offset) const {
    auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    size_t line = static_cast<size_t>(it - line_starts_.begin());  // >= 1: line_starts_[0] is 0
    SkippedPlace p;
    p.line = static_cast<uint32_t>(line);
    p.column = offset - line_starts_[line - 1] + 1;
    p.offset = offset;
    return p;
  }

  void note_reference(const Frame& f, const Token& t, const Token* last, const Token* following) {
    if (t.kind != Tk::ident || is_keyword(t.text)) return;
    if (last && (is(*last, ".") || is(*last, "->"))) return;
    SkippedRef r;
    if (last && is_tag_word(*last)) {
      r.kind = last->text == "struct"  ? SkippedRefKind::struct_tag
               : last->text == "union" ? SkippedRefKind::union_tag
                                       : SkippedRefKind::enum_tag;
    } else if (following && is(*following, "(")) {
      bool in_code = f.kind == Fk::function || f.kind == Fk::block || f.kind == Fk::outer ||
                     (f.kind == Fk::file && f.after_equals);
      if (!in_code) return;  // a declarator's name or a macro at file scope
      r.kind = SkippedRefKind::call;
    } else {
      r.kind = SkippedRefKind::name;
    }
    r.name = std::string(t.text);
    r.at = place(t.offset);
    r.function = f.function;
    r.body = f.body;
    facts_.refs.push_back(std::move(r));
  }

  static bool has_seg(const Frame& f) { return f.kind == Fk::file || f.kind == Fk::tag; }

  static void push_seg(Frame& f, const Token& t) {
    if (!has_seg(f)) return;
    if (f.seg.size() >= kMaxDeclaration)
      f.seg.erase(f.seg.begin(), f.seg.begin() + static_cast<long>(kMaxDeclaration / 2));
    f.seg.push_back(t);
  }

  static void reset_seg(Frame& f) {
    f.seg.clear();
    f.paren = 0;
    f.after_equals = false;
  }

  bool is_enum_frame(const Frame& f) const {
    return f.kind == Fk::tag &&
           facts_.bodies[static_cast<size_t>(f.index)].kind == SkippedTagKind::enum_tag;
  }

  // One token of code; false when reading must stop.
  bool step(State& st, const Token& t, SkippedRangeOutcome& outcome) {
    Frame& f = st.frames.back();
    if (is_enum_frame(f)) {
      if (is(t, ",")) {
        if (f.item_open) ++facts_.bodies[static_cast<size_t>(f.index)].members;
        f.item_open = false;
      } else if (!is(t, "}")) {
        f.item_open = true;
      }
    }
    if (is(t, "{")) {
      if (st.frames.size() >= kMaxFrames) {
        outcome.too_deep = true;
        return false;
      }
      open(st, t);
      return true;
    }
    if (is(t, "}")) {
      close(st, t, outcome);
      return true;
    }
    if (is(t, ";") && f.paren == 0 && f.kind == Fk::file) {
      end_declaration(st, t);
      return true;
    }
    if (is(t, ";") && f.paren == 0 && f.kind == Fk::tag) {
      count_member(f);
      reset_seg(f);
      return true;
    }
    if (is(t, "(")) ++f.paren;
    if (is(t, ")") && f.paren > 0) --f.paren;
    if (is(t, "=") && f.paren == 0) f.after_equals = true;
    push_seg(f, t);
    return true;
  }

  void open(State& st, const Token& t) {
    Frame& f = st.frames.back();
    if (f.kind == Fk::file && f.seg.size() >= 2 && is(f.seg[f.seg.size() - 2], "extern") &&
        f.seg.back().kind == Tk::literal) {
      ++f.linkage;
      reset_seg(f);
      return;
    }
    Frame child;
    child.kind = Fk::block;
    child.function = f.function;
    child.body = f.body;
    bool declaring = has_seg(f) && f.paren == 0 && !f.after_equals;
    if (declaring && open_body(f, child)) {
      // a struct, union or enum body
    } else if (declaring && f.kind == Fk::file && open_function(st, f, t, child)) {
      // a function body
    }
    if (f.kind == Fk::file) st.kr.clear();
    st.frames.push_back(std::move(child));
  }

  bool open_body(const Frame& f, Frame& child) {
    const std::vector<Token>& s = f.seg;
    long j = skip_attributes_back(s, static_cast<long>(s.size()) - 1);
    long tag = -1;
    if (j >= 0 && is_name(s[static_cast<size_t>(j)])) {
      tag = j;
      j = skip_attributes_back(s, j - 1);
    }
    if (j < 0 || !is_tag_word(s[static_cast<size_t>(j)])) return false;
    SkippedBody b;
    b.kind = tag_kind(s[static_cast<size_t>(j)]);
    const Token& named = s[static_cast<size_t>(tag >= 0 ? tag : j)];
    if (tag >= 0) {
      b.tag = std::string(named.text);
      defined_.insert(named.offset);
    }
    b.at = place(named.offset);
    b.parent = f.body;
    child.kind = Fk::tag;
    child.index = child.body = static_cast<int>(facts_.bodies.size());
    facts_.bodies.push_back(std::move(b));
    return true;
  }

  bool open_function(State& st, const Frame& f, const Token& brace, Frame& child) {
    const std::vector<Token>* s = &f.seg;
    long name = -1, open_paren = -1, close_paren = -1;
    bool old_style = false;
    if (!f.seg.empty()) {
      long j = skip_attributes_back(f.seg, static_cast<long>(f.seg.size()) - 1);
      if (j < 0 || !is(f.seg[static_cast<size_t>(j)], ")")) return false;
      long m = match_open(f.seg, j);
      if (m < 1) return false;
      const Token& before = f.seg[static_cast<size_t>(m - 1)];
      if (is_name(before)) {
        name = m - 1;
        open_paren = m;
        close_paren = j;
      } else if (is(before, ")")) {
        // A declarator in parentheses, as in `int (*pick(int n))(void)`.
        long q = match_open(f.seg, m - 1);
        for (long k = q + 1; q >= 0 && k + 1 < m - 1; ++k) {
          if (is_name(f.seg[static_cast<size_t>(k)]) && is(f.seg[static_cast<size_t>(k + 1)], "(")) {
            name = k;
            open_paren = k + 1;
            close_paren = match_close(f.seg, open_paren);
            break;
          }
        }
        if (name < 0 || close_paren < 0) return false;
      } else {
        return false;
      }
    } else if (!st.kr.empty()) {
      s = &st.kr;
      name = static_cast<long>(st.kr_name);
      open_paren = name + 1;
      close_paren = match_close(st.kr, open_paren);
      old_style = true;
    } else {
      return false;
    }
    // `union PREFIX(elt) {` is a body whose tag a macro builds.
    if (name > 0 && is_tag_word((*s)[static_cast<size_t>(name - 1)])) return false;
    const Token& n = (*s)[static_cast<size_t>(name)];
    SkippedFunction fn;
    fn.name = std::string(n.text);
    fn.name_at = place(n.offset);
    fn.start = place((*s)[0].offset);
    fn.end = place(brace.end);
    fn.return_text = join_tokens(*s, 0, static_cast<size_t>(name));
    for (long k = 0; k < name; ++k)
      if (is((*s)[static_cast<size_t>(k)], "static")) fn.is_static = true;
    fn.params = old_style ? static_cast<uint32_t>(st.kr_params.size())
                          : count_params(*s, open_paren, close_paren);
    fn.old_style = old_style;
    defined_.insert(n.offset);
    child.kind = Fk::function;
    child.index = child.function = static_cast<int>(facts_.functions.size());
    facts_.functions.push_back(std::move(fn));
    return true;
  }

  void close(State& st, const Token& t, SkippedRangeOutcome& outcome) {
    if (st.frames.size() == 1 && st.frames.back().linkage > 0) {
      --st.frames.back().linkage;
      reset_seg(st.frames.back());
      return;
    }
    if (st.frames.size() == 1) {
      outcome.stray_close = true;
      if (st.frames.back().kind == Fk::file) reset_seg(st.frames.back());
      st.kr.clear();
      return;
    }
    Frame done = std::move(st.frames.back());
    st.frames.pop_back();
    Frame& parent = st.frames.back();
    Token placeholder = t;
    placeholder.kind = Tk::body;
    placeholder.text = "}";
    if (done.kind == Fk::function) {
      SkippedFunction& fn = facts_.functions[static_cast<size_t>(done.index)];
      fn.end = place(t.end);
      fn.closed = true;
      reset_seg(parent);
      return;
    }
    if (done.kind == Fk::tag) {
      SkippedBody& b = facts_.bodies[static_cast<size_t>(done.index)];
      if (b.kind == SkippedTagKind::enum_tag && done.item_open) ++b.members;
      if (b.kind != SkippedTagKind::enum_tag) count_member(done);
      b.end = place(t.end);
      b.closed = true;
      placeholder.body = done.index;
    } else if (parent.kind == Fk::file && !parent.after_equals) {
      // A block at file scope that is no initializer ends what came before
      // (a definition whose name a macro builds, or stray text).
      reset_seg(parent);
      return;
    }
    push_seg(parent, placeholder);
  }

  // A member declaration of a struct or union ends: each declarator is a
  // member; `struct t {...};` alone declares a tag, not a member.
  void count_member(const Frame& f) {
    if (is_enum_frame(f) || f.seg.empty()) return;
    const std::vector<Token>& s = f.seg;
    bool named_tag = s.size() >= 2 && is_tag_word(s[0]) && is_name(s[1]) &&
                     (s.size() == 2 || (s.size() == 3 && s[2].kind == Tk::body));
    if (named_tag) return;
    uint32_t members = 1;
    int depth = 0;
    for (const Token& t : s) {
      if (is(t, "(") || is(t, "[")) ++depth;
      if (is(t, ")") || is(t, "]")) --depth;
      if (depth == 0 && is(t, ",")) ++members;
    }
    facts_.bodies[static_cast<size_t>(f.index)].members += members;
  }

  // A file-scope declaration ends at `;`.
  void end_declaration(State& st, const Token& semicolon) {
    Frame& f = st.frames.back();
    std::vector<Token>& decl = f.seg;
    if (!st.kr.empty()) {
      if (old_style_declaration(decl, st.kr_params)) {
        st.kr.insert(st.kr.end(), decl.begin(), decl.end());
        st.kr.push_back(semicolon);
        if (st.kr.size() > kMaxDeclaration) st.kr.clear();
        reset_seg(f);
        return;
      }
      st.kr.clear();
    }
    read_typedef(decl, semicolon);
    start_old_style(st, decl, semicolon);
    reset_seg(f);
  }

  static bool old_style_declaration(const std::vector<Token>& decl,
                                    const std::vector<std::string_view>& params) {
    bool mentions = false;
    for (const Token& t : decl) {
      if (is(t, "=") || is(t, "typedef") || t.kind == Tk::body) return false;
      if (t.kind == Tk::ident &&
          std::find(params.begin(), params.end(), t.text) != params.end())
        mentions = true;
    }
    return mentions;
  }

  // `int f(a, b) int a` read up to its first `;` may begin an old-style
  // definition; remember it until its body or another declaration comes.
  void start_old_style(State& st, const std::vector<Token>& decl, const Token& semicolon) {
    int depth = 0;
    for (size_t k = 0; k + 1 < decl.size(); ++k) {
      if (is(decl[k], "(")) ++depth;
      if (is(decl[k], ")")) --depth;
      if (depth != 0 || !is_name(decl[k]) || !is(decl[k + 1], "(")) continue;
      long close = match_close(decl, static_cast<long>(k + 1));
      if (close < 0) return;
      std::vector<std::string_view> params;
      bool want_name = true;
      for (size_t p = k + 2; p < static_cast<size_t>(close); ++p) {
        if (want_name && is_name(decl[p]))
          params.push_back(decl[p].text);
        else if (want_name || !is(decl[p], ","))
          return;
        want_name = !want_name;
      }
      if (params.empty() || want_name) return;
      std::vector<Token> rest(decl.begin() + close + 1, decl.end());
      if (!old_style_declaration(rest, params)) return;
      st.kr = decl;
      st.kr.push_back(semicolon);
      st.kr_name = k;
      st.kr_params = std::move(params);
      return;
    }
  }

  // The name a declarator declares, in s[a, b): inside its parentheses
  // when they are followed by a parameter list or an array (`ret (*name)(int)`,
  // `ret (WINAPI *name)(int)`), else the last name before its parameter
  // list or array part.
  static long declarator_name(const std::vector<Token>& s, size_t a, size_t b) {
    while (a < b) {
      long found = -1;
      long group = -1, group_end = -1;
      bool grouping = false;
      for (size_t k = a; k < b; ++k) {
        const Token& t = s[k];
        if (is(t, "[")) break;
        if (is(t, "(")) {
          long close = match_close(s, static_cast<long>(k));
          if (close < 0 || static_cast<size_t>(close) >= b) break;
          size_t after = static_cast<size_t>(close) + 1;
          bool attribute = k > a && is_attribute(s[k - 1]);
          bool declarator = !attribute && after < b && (is(s[after], "(") || is(s[after], "["));
          if (!attribute && !declarator && k > a && is_name(s[k - 1])) break;  // parameters
          if (!attribute && group < 0) {
            group = static_cast<long>(k);
            group_end = close;
            grouping = declarator;
          }
          k = static_cast<size_t>(close);
          continue;
        }
        if (is_name(t)) found = static_cast<long>(k);
      }
      if (found >= 0 && !grouping) return found;
      if (group < 0) return -1;
      a = static_cast<size_t>(group) + 1;
      b = static_cast<size_t>(group_end);
    }
    return -1;
  }

  void read_typedef(const std::vector<Token>& decl, const Token& semicolon) {
    size_t td = 0;
    while (td < decl.size() && !is(decl[td], "typedef")) ++td;
    if (td == decl.size()) return;
    // What the type is: a body in the declaration, a tag, or one other name.
    SkippedTarget target = SkippedTarget::none;
    std::string target_name;
    int body = -1;
    bool qualified = false, star = false;
    std::vector<size_t> cuts;  // commas between declarators
    int depth = 0;
    for (size_t k = 0; k < decl.size(); ++k) {
      if (is(decl[k], "(")) ++depth;
      if (is(decl[k], ")")) --depth;
      if (depth == 0 && is(decl[k], ",")) cuts.push_back(k);
    }
    cuts.push_back(decl.size());
    long first = declarator_name(decl, td + 1, cuts[0]);
    if (first < 0) return;
    size_t type_end = static_cast<size_t>(first);
    for (size_t k = 0; k < type_end; ++k) {
      const Token& t = decl[k];
      if (is(t, "const") || is(t, "volatile")) qualified = true;
      if (is(t, "*") || is(t, "(")) star = true;
      if (t.kind == Tk::body && t.body >= 0) {
        body = t.body;
        const SkippedBody& b = facts_.bodies[static_cast<size_t>(t.body)];
        target = b.kind == SkippedTagKind::struct_tag  ? SkippedTarget::struct_tag
                 : b.kind == SkippedTagKind::union_tag ? SkippedTarget::union_tag
                                                       : SkippedTarget::enum_tag;
        target_name = b.tag;
      } else if (body < 0 && is_tag_word(t) && k + 1 < type_end && is_name(decl[k + 1])) {
        target = t.text == "struct"  ? SkippedTarget::struct_tag
                 : t.text == "union" ? SkippedTarget::union_tag
                                     : SkippedTarget::enum_tag;
        target_name = std::string(decl[k + 1].text);
        ++k;
      } else if (body < 0 && target == SkippedTarget::none && is_name(t) && k > td) {
        target = SkippedTarget::typedef_name;
        target_name = std::string(t.text);
      }
    }
    size_t from = type_end;
    for (size_t c = 0; c < cuts.size(); ++c) {
      long name = c == 0 ? first : declarator_name(decl, from, cuts[c]);
      if (name >= 0) {
        const Token& n = decl[static_cast<size_t>(name)];
        SkippedTypedef d;
        d.name = std::string(n.text);
        d.at = place(n.offset);
        d.start = place(decl[0].offset);
        d.end = place(semicolon.end);
        d.body = body;
        d.target = target;
        d.target_name = target_name;
        d.plain = !qualified && (c > 0 || !star) && cuts[c] - from == 1;
        defined_.insert(n.offset);
        facts_.typedefs.push_back(std::move(d));
      }
      from = cuts[c] + 1;
    }
  }

  const std::vector<uint32_t>& line_starts_;
  SkippedFacts& facts_;
  std::unordered_set<uint32_t> defined_;  // offsets of names defined in the range
};

uint32_t offset_of(const std::vector<uint32_t>& line_starts, uint32_t size, uint32_t line,
                   uint32_t column) {
  if (line == 0) return 0;
  if (line > line_starts.size()) return size;
  uint32_t start = line_starts[line - 1];
  uint32_t limit = line < line_starts.size() ? line_starts[line] : size;
  uint64_t at = static_cast<uint64_t>(start) + (column > 0 ? column - 1 : 0);
  return static_cast<uint32_t>(std::min<uint64_t>(at, limit));
}

}  // namespace

SkippedFacts read_skipped_code(std::string_view file_text, const std::vector<LineRange>& skipped) {
  SkippedFacts facts;
  // Offsets are 32-bit, as everywhere in the scanner; a larger text is read up to 4 GiB.
  const uint32_t size = static_cast<uint32_t>(std::min<size_t>(file_text.size(), UINT32_MAX - 1));
  std::vector<uint32_t> line_starts{0};
  for (uint32_t i = 0; i < size; ++i)
    if (file_text[i] == '\n') line_starts.push_back(i + 1);
  RangeReader reader(line_starts, facts);
  for (const LineRange& r : skipped) {
    uint32_t begin = offset_of(line_starts, size, r.begin_line, r.begin_column);
    uint32_t end = offset_of(line_starts, size, r.end_line, r.end_column);
    if (begin >= end) {
      facts.ranges.push_back({});
      continue;
    }
    Spliced text = splice(file_text, begin, end);
    facts.ranges.push_back(reader.read(tokenize(text), r.starts_inside, end));
  }
  return facts;
}

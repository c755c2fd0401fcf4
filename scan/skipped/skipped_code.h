// A lexical reader for the text that the preprocessor skipped: the branches
// of #if groups that one configuration does not compile. It finds, without
// expanding macros, the definitions a reader of the source sees there and
// the names used there, so that code for other platforms is not lost.
//
// Each range is read on its own; nothing is carried from one range to the
// next. A range that starts at file scope (between declarations of the
// active code) yields definitions and references; one that starts inside a
// function body, a type's body or any other declaration of the active code
// (the caller knows from the compiled cursors, and says so in
// `starts_inside`) yields references only, since what it continues is not
// text the reader has seen.
//
// Inside a range every line is read, nested #if/#elif/#else/#endif
// branches included. Where a nested group has several branches, each one
// is read from the brace nesting the group started with, so alternatives
// such as `if (a) {` / `if (b) {` close as the compiled branch would.
// Directive lines themselves (#define F(x) { included) are not code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A skipped range as libclang reports it for a file (clang_getSkippedRanges,
// locations taken with clang_getFileLocation): 1-based lines and byte
// columns, from the `#` of the opening directive (#if, #ifdef, #elif,
// #else) inclusive to the end of the closing directive's keyword (#elif,
// #else, #endif) exclusive.
struct LineRange {
  uint32_t begin_line = 0;
  uint32_t begin_column = 0;
  uint32_t end_line = 0;
  uint32_t end_column = 0;
  bool starts_inside = false;  // the range begins inside a declaration of active code
};

// A place in the file: 1-based line and byte column, 0-based byte offset.
struct SkippedPlace {
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t offset = 0;
};

// A function definition at file scope: a name, a parameter list (or an
// old-style identifier list with its declarations) and a body.
struct SkippedFunction {
  std::string name;
  SkippedPlace name_at;
  SkippedPlace start;         // first token of the definition (its storage class or type)
  // Just past the closing brace. Not closed: the range's end, or the opening
  // brace when another branch of a nested #if took the body's place.
  SkippedPlace end;
  std::string return_text;    // the tokens before the name, joined as compiled return texts are
  bool is_static = false;
  uint32_t params = 0;        // declared parameters; `(void)` and `...` count none
  bool old_style = false;     // K&R parameter declarations between `)` and `{`
  bool closed = false;        // the body closed within the text read
};
// A name that a macro builds (`PREFIX(open)(int a) {`) gives no definition,
// and `extern "C" {` opens no body.

enum class SkippedTagKind : uint8_t { struct_tag, union_tag, enum_tag };

// A struct, union or enum body at file scope (also one nested in another
// body, as C gives such tags file scope).
struct SkippedBody {
  SkippedTagKind kind = SkippedTagKind::struct_tag;
  std::string tag;            // empty for an anonymous body
  SkippedPlace at;            // the tag, or the keyword of an anonymous body
  SkippedPlace end;           // just past the closing brace
  uint32_t members = 0;       // fields or enumerators
  bool closed = false;
  int parent = -1;            // index of the enclosing body, if nested
};

// What a typedef gives a name to, when it names a tag or another typedef.
enum class SkippedTarget : uint8_t { none, struct_tag, union_tag, enum_tag, typedef_name };

// One name declared by a file-scope typedef (`typedef struct p {...} p_t,
// *p_ptr;` gives two).
struct SkippedTypedef {
  std::string name;
  SkippedPlace at;            // the name
  SkippedPlace start;         // the `typedef` declaration: first token
  SkippedPlace end;           // just past its `;`
  int body = -1;              // index of the body the declaration holds, if any
  // The tag or typedef name the declaration's type is, and whether this
  // name renames it as it is (no pointer, array, function or qualifier).
  SkippedTarget target = SkippedTarget::none;
  std::string target_name;    // empty for an anonymous body
  bool plain = false;
};

// A candidate reference: calls are an identifier followed by `(` inside a
// body or an initializer; type uses are any other identifier (which may
// name a typedef) or the tag after struct/union/enum. The caller keeps
// those naming a known function or type. Names being defined, members
// after `.` and `->`, and keywords are left out.
enum class SkippedRefKind : uint8_t { call, name, struct_tag, union_tag, enum_tag };

struct SkippedRef {
  SkippedRefKind kind = SkippedRefKind::name;
  std::string name;
  SkippedPlace at;
  int function = -1;          // index of the skipped function whose body holds it
  int body = -1;              // index of the innermost skipped body holding it
};

// How the reading of one range ended.
struct SkippedRangeOutcome {
  bool unclosed = false;      // a body or block was still open at the range's end
  bool stray_close = false;   // a `}` closed nothing the range had opened (ignored)
  bool too_deep = false;      // nesting passed the reader's limit; the rest was not read
};

struct SkippedFacts {
  // Each in the order read: ranges as given, places within a range.
  std::vector<SkippedFunction> functions;
  std::vector<SkippedBody> bodies;
  std::vector<SkippedTypedef> typedefs;
  std::vector<SkippedRef> refs;
  std::vector<SkippedRangeOutcome> ranges;  // one per range given
};

// Reads the skipped ranges of one file's text. Ranges that lie outside the
// text are clamped to it; an empty or reversed range reads nothing.
SkippedFacts read_skipped_code(std::string_view file_text, const std::vector<LineRange>& skipped);
